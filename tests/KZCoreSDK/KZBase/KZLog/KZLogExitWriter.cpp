// Logs a number of lines and returns from main: the log test reads the file afterwards to see
// that a normal exit wrote every line still queued.
//   kz_log_exit_writer ROOT COUNT
#include <cstdlib>
#include <string>

#include "KZLog.h"
#include "platform/Directories.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  platform::Directories::setRoot(std::filesystem::path(argv[1]));
  const long count = std::strtol(argv[2], nullptr, 10);
  KZLog::configureLogSystem();
  for (long i = 0; i < count; ++i) KZLOG(3, "line %ld of the exit test", i);
  return 0;
}
