#pragma once
// A peer program started by kz demo: its output goes to a log file, secrets reach it through
// its environment (never its arguments), and it is stopped with SIGTERM, then SIGKILL.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kz {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // A peer dies with kz, unless `outliveKz`: then it runs in a session of its own until it is
  // stopped (kz demo --keep).
  bool start(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& extraEnv, const std::filesystem::path& logFile,
             bool outliveKz = false);
  // Forgets the process without stopping it.
  void release() { pid_ = -1; }
  bool running();
  void stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Waits until something accepts TCP connections on 127.0.0.1:port; gives up at once when the
// peer that should open it has exited.
bool waitForPort(int port, double timeoutSeconds, ChildProcess* opener = nullptr);
// A TCP port on 127.0.0.1 that nothing listens on right now.
int freePort();
// Runs a program to completion (output to the log file), without the environment variables
// named in `withoutEnv`; true when it exits 0.
bool runToCompletion(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& logFile, const std::vector<std::string>& withoutEnv = {});

}  // namespace kz
