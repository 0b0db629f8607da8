/*
 * Runs the command as a child /bin/sh and turns its end into one number.
 */
#include "Shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace kztest {

int runShell(const std::string& command) {
  std::string shell = "/bin/sh", flag = "-c", line = command;
  // posix_spawn wants mutable char pointers, hence the local strings.
  char* argv[] = {shell.data(), flag.data(), line.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait; only other errors give up.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kztest
