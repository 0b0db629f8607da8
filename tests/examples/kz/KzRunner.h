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

// env adds to (or replaces in) the test's own environment.
KzRun runKz(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

}  // namespace kztest
