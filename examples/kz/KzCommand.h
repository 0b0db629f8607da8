#pragma once
// Shared pieces of the kz subcommands: argument access, printing results and errors.
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Error.h"

namespace kz {

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // --name value (without the dashes)

  std::optional<std::string> option(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

// The process's own output: library diagnostics that go to standard output are moved to
// standard error at start, so that results on this stream stay machine-readable.
FILE* resultStream();
void printResult(const nlohmann::json& value);
// Writes {"domain","code","message"} to standard error and returns the exit code (1).
int printError(const platform::Error& error);
int usageError(const std::string& message);

// Parses "--name value" and "--name=value"; flags listed in `switches` take no value.
Arguments parseArguments(int argc, char** argv, int first, const std::vector<std::string>& switches = {});
// The global flags (--base-url ...) become host settings of the same KZ_* names.
void applySettingFlags(const Arguments& args);

// The KZ_BROADCAST setting (255.255.255.255 without it), or the error of one that is no IPv4
// address: the device library would otherwise send nothing and report an empty scan.
std::optional<platform::Error> broadcastAddress(std::string& address);

int runScan(const Arguments& args);
int runProvision(const Arguments& args);
int runRequest(const Arguments& args);
int runControl(const Arguments& args);
int runDemo(const Arguments& args);

}  // namespace kz
