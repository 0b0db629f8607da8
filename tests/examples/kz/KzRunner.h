#pragma once
// Runs the kz program as a child process and collects its exit code and both output streams.
#include <map>
#include <string>
#include <vector>

namespace kztest {

struct KzRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::vector<std::string> lines() const;  // standard output split at line ends
};

// env adds to (or replaces in) the test's own environment. `wrapper` is a command line that
// runs kz (for example setpriv to drop root); kz's path and args follow it.
KzRun runKz(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
            const std::vector<std::string>& wrapper = {});
// Runs any program the same way.
KzRun runProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {});
// setpriv's line that runs the rest as the unprivileged user nobody.
std::vector<std::string> asNobody();

}  // namespace kztest
