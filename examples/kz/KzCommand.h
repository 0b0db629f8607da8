#pragma once
// Shared pieces of the kz subcommands: the parser hook each subcommand registers with, printing
// results and errors, and the exit codes.
//
// Adding a subcommand: write `void addNameCommand(CLI::App& kz, CommandRun& run)` in
// NameCommand.cpp (it adds `kz.add_subcommand(...)` with its options, a footer with an example,
// and a callback that sets `run` to what the command does), declare it below and list it in
// kCommands in main.cpp. The settings flags and -v work on every subcommand by themselves.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Error.h"

namespace CLI {
class App;
}

namespace kz {

// Exit codes, kept stable (README, "Exit codes"): scripts test them.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,        // anything not listed below
  kExitUsage = 2,          // unknown option, missing or extra argument, bad value
  kExitSettings = 3,       // a setting is missing or unusable (app id, key, token, base URL, files)
  kExitNetwork = 4,        // no connection: refused, unreachable, name not found, timed out
  kExitTrust = 5,          // TLS: the server's certificate is not trusted, or the broker fails the pin
  kExitCloudRefused = 6,   // the cloud answered with an error (envelope code, HTTP status, bad reply)
  kExitBroker = 7,         // the broker link did not come up (refused login, no certificate, closed)
  kExitDeviceSilent = 8,   // a device did not answer (control time-out, soft-AP exchange, scan send)
  kExitPeers = 9,          // kz demo could not start its local peers
  kExitInterrupted = 130,  // SIGINT or SIGTERM
};

// The domain of kz's own errors; their code is the exit code.
inline constexpr const char* kKzErrorDomain = "kz";
platform::Error kzError(ExitCode code, const std::string& message);
// The error of a broadcast address that is no IPv4 address: the device library would send
// nothing and report a silent device.
std::optional<platform::Error> broadcastProblem(const std::string& address);
int exitCodeFor(const platform::Error& error);

// What a subcommand does once its line is parsed; answers the exit code.
using CommandRun = std::function<int()>;

// The process's own output: library diagnostics that go to standard output are moved to
// standard error at start, so that results on this stream stay machine-readable.
FILE* resultStream();
void printResult(const nlohmann::json& value);
// Writes {"domain","code","message"} (and "cause" when the error carries one) to standard error
// and answers the exit code of the error.
int printError(const platform::Error& error);
int usageError(const std::string& message);

// Bounded wait, before exit, for the kit's pending cloud reports and reply-cache writes.
void finishPendingWork();

void addDemoCommand(CLI::App& kz, CommandRun& run);
void addRequestCommand(CLI::App& kz, CommandRun& run);
void addScanCommand(CLI::App& kz, CommandRun& run);
void addProvisionCommand(CLI::App& kz, CommandRun& run);
void addControlCommand(CLI::App& kz, CommandRun& run);
void addAppCommand(CLI::App& kz, CommandRun& run);

}  // namespace kz
