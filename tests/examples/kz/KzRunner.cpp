/*
 * Spawns a child program and gathers what it prints through two pipes. runKz only puts a command
 * line together, and runProgram does the rest: it builds the environment and arguments, spawns,
 * reads both pipes to their end and then reaps the child. A run that never started keeps exitCode
 * at -1.
 */
#include "KzRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

extern char** environ;

namespace kztest {

std::vector<std::string> KzRun::lines() const {
  std::vector<std::string> result;
  std::istringstream in(out);
  // Empty lines are dropped, so "a\n\nb\n" gives {"a", "b"}.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) result.push_back(line);
  return result;
}

KzRun runKz(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            const std::vector<std::string>& wrapper) {
  if (wrapper.empty()) return runProgram(KZ_CLI_PATH, args, env);
  std::vector<std::string> rest(wrapper.begin() + 1, wrapper.end());
  rest.push_back(KZ_CLI_PATH);
  rest.insert(rest.end(), args.begin(), args.end());
  return runProgram(wrapper.front(), rest, env);
}

std::vector<std::string> asNobody() {
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

KzRun runProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  KzRun run;
  int outPipe[2], errPipe[2];
  // The child keeps only the copies that dup2 makes as its descriptors 1 and 2; the close-on-exec
  // originals vanish at exec.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return run;

  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto name = entry.substr(0, entry.find('='));
    // Inherited entries that env replaces are left out, so the child never sees a name twice: A=1
    // with env {A: 2} gives just A=2.
    if (!env.count(name)) envText.push_back(entry);
  }
  for (auto& [k, v] : env) envText.emplace_back(k).append("=").append(v);
  std::vector<char*> envp;
  envp.reserve(envText.size() + 1);
  // Pointers are taken only once envText is complete, because growing the vector could move the
  // strings.
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argText = {program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argText.size() + 1);
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The parent must drop its write ends too, or the reads below would never reach end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return run;
  }
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  // Both pipes are drained together: a child blocked on a full error pipe would never finish its
  // output.
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors.
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? run.out : run.err).append(buf, size_t(n));
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is reported as a shell does: signal 9 gives 137.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace kztest
