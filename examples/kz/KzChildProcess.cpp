/*
 * Starts, watches and stops other programs, and finds or probes loopback ports for them.
 * ChildProcess::start() and runToCompletion() share spawn(), which prepares arguments, environment
 * and log before it forks. A ChildProcess holds one pid, and -1 means that there is nothing to
 * watch or signal. running() also reaps an exited child, so stop() and waitForPort() rely on it to
 * notice an early exit.
 */
#include "KzChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace kz {

namespace {

// Our environment for a child, with `extra` set and the names in `without` left out. kz never
// changes its own environment: the kit's threads read it while children start.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra,
                                         const std::vector<std::string>& without) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // A name in `extra` is dropped here and added below, so the child sees it once, with the new
    // value.
    if (!extra.count(name) && std::find(without.begin(), without.end(), name) == without.end()) env.push_back(entry);
  }
  for (const auto& [k, v] : extra) env.push_back(std::string(k).append("=").append(v));
  return env;
}

// The program's full path: as given when it names a folder, else the first match on the PATH.
std::string resolve(const std::filesystem::path& program) {
  if (program.has_parent_path()) return program.string();
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): kz never sets its environment
  std::string dirs = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
  size_t start = 0;
  // The `<=` lets an empty last entry count: for "/usr/bin:" the final round starts at 9, the
  // size, and tries the program in the current folder. The next start, 10, ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return program.string();
}

// fork and exec rather than posix_spawn: the child asks to be killed when kz goes away, so an
// interrupted demo leaves no peer running.
pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& extraEnv, const std::filesystem::path& logFile,
            bool outliveKz = false, const std::vector<std::string>& withoutEnv = {}) {
  // All strings and pointer arrays are made before the fork. Other threads of kz may hold the
  // allocator's lock at that moment, so the child must keep to async-signal-safe calls until
  // execve.
  std::string exe = resolve(program);
  std::vector<std::string> argText = {exe};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argText.size() + 1);
  // These pointers lead into argText, which must not change or go away before execve; envp depends
  // on envText in the same way.
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto envText = environmentWith(extraEnv, withoutEnv);
  std::vector<char*> envp;
  envp.reserve(envText.size() + 1);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Appending keeps the output of earlier runs that share the log. The descriptor closes on exec,
  // but its dup2 copies on the child's standard streams stay open.
  int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Taken before the fork so the child can tell whether kz ended before prctl took effect; no
  // signal would come then, so the child exits itself. Linux ties that signal to the thread that
  // forked, so its end counts as the parent's.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (outliveKz) {
      ::setsid();  // not in the terminal's process group: a later Ctrl-C in the shell spares it
    } else {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
    }
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    if (log >= 0) {
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (log >= 0) ::close(log);
  if (null >= 0) ::close(null);
  return pid;
}

}  // namespace

bool ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extraEnv, const std::filesystem::path& logFile,
                         bool outliveKz) {
  pid_ = spawn(program, args, extraEnv, logFile, outliveKz);
  // True means that the fork worked. A program that cannot be executed shows up later, as a child
  // that exits with 127.
  return pid_ > 0;
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    // The child is reaped, so its pid may be given to another process; forgetting it keeps stop()
    // from signalling a stranger.
    pid_ = -1;
    return false;
  }
  return true;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // 60 rounds of 50 ms give the child about 3 s to end by itself before SIGKILL.
  for (int i = 0; i < 60; ++i) {
    if (!running()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool waitForPort(int port, double timeoutSeconds, ChildProcess* opener) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked on each round, so a crashed peer ends the wait within about 25 ms instead of using
    // up the timeout.
    if (opener && !opener->running()) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

int freePort() {
  // The port is left 0 in the address, so the kernel picks a free one and getsockname reads it
  // back. Closing the socket gives up the claim: the number is free now, not reserved. A failure
  // answers -1.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool runToCompletion(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& logFile, const std::vector<std::string>& withoutEnv) {
  pid_t pid = spawn(program, args, {}, logFile, false, withoutEnv);
  if (pid <= 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal counts as failure, and so does the 127 of a program that could not be
  // executed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kz
