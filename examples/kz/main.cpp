// kz: a host application of the kit, for the demo and for single steps against any cloud,
// broker or device that its settings name. The command line is parsed strictly (CLI11): an
// unknown option or an extra argument is a usage error before anything is sent.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "KZLog.h"
#include "KzCommand.h"
#include "KzSettingsFlags.h"

#ifndef KZ_VERSION
#define KZ_VERSION "unknown"
#endif

namespace {

using Registrar = void (*)(CLI::App&, kz::CommandRun&);
// The subcommands in the order of kz --help; a new one is one line here (see KzCommand.h).
constexpr Registrar kCommands[] = {kz::addDemoCommand,      kz::addRequestCommand, kz::addScanCommand,
                                   kz::addProvisionCommand, kz::addControlCommand, kz::addAppCommand};

const char* kExitCodes = R"(
Exit codes:
  0  success                      5  TLS: certificate not trusted, broker pin failed
  1  other failure                6  the cloud refused (envelope code, HTTP status, bad reply)
  2  usage                        7  the broker link did not come up
  3  settings missing or unusable 8  a device did not answer
  4  network: no connection       9  kz demo could not start its peers
Errors go to standard error as one JSON line {"domain","code","message","exit"}.)";

int runKz(int argc, char** argv) {
  kz::resultStream();  // moves library diagnostics off standard output before anything runs

  CLI::App app{"kz: drives the KZ smart-home kit as a host application would.", "kz"};
  app.set_version_flag("--version", std::string("kz ") + KZ_VERSION);
  app.require_subcommand(1, 1);
  // Settings flags and -v are the root's: with fall-through they work before or after the
  // subcommand, and an option no one knows is still refused.
  app.fallthrough();
  app.footer(kExitCodes);
  bool verbose = false;
  app.add_flag("-v,--verbose", verbose, "Write the kit's log (all levels) to standard error");
  kz::SettingsFlags settings(app);

  kz::CommandRun run;
  for (auto add : kCommands) add(app, run);
  std::string helpTopic;
  auto* help = app.add_subcommand("help", "Show the help of kz or of one command");
  help->add_option("command", helpTopic, "A command name");
  help->callback([&] {
    run = [&]() -> int {
      if (helpTopic.empty()) {
        // app.help() would show the selected subcommand, "help" itself.
        std::fputs(app.get_formatter()->make_help(&app, "kz", CLI::AppFormatMode::Normal).c_str(), kz::resultStream());
        return 0;
      }
      for (auto* sub : app.get_subcommands({})) {
        if (sub->get_name() == helpTopic && sub != help) {
          std::fputs(sub->help("kz").c_str(), kz::resultStream());
          return 0;
        }
      }
      return kz::usageError("no command \"" + helpTopic + "\"");
    };
  });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The help of the subcommand given before --help, else kz's own.
    std::fputs(app.help().c_str(), kz::resultStream());
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), kz::resultStream());
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::fprintf(kz::resultStream(), "%s\n", e.what());
    return 0;
  } catch (const CLI::ParseError& e) {
    // The first word that is not an option names the command: say so when it names none.
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "-v" || arg == "--verbose") continue;
      if (arg[0] == '-') {
        if (arg.find('=') == std::string::npos) ++i;  // a settings flag and its value
        continue;
      }
      bool known = false;
      for (auto* sub : app.get_subcommands({})) known = known || sub->get_name() == argv[i];
      if (!known) return kz::usageError(std::string("no command \"") + argv[i] + "\"");
      break;
    }
    return kz::usageError(e.what());
  }
  if (verbose) KZLog::configureLogSystem();
  if (auto error = settings.apply()) return kz::printError(*error);
  if (!run) return kz::usageError("no command");
  const int code = run();
  std::fflush(kz::resultStream());
  std::fflush(stderr);
  // The kit's threads (HTTP, MQTT, logging) live as long as the process: running the exit
  // handlers (OpenSSL's clean-up among them) under them can crash a finished command.
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return runKz(argc, argv);
  } catch (const std::exception& e) {
    // A failure no command foresaw still ends as every error does: one JSON line on standard
    // error and a non-zero exit, not an abort. The kit's threads may be running: leave at once.
    kz::printError(kz::kzError(kz::kExitFailure, std::string("unexpected failure: ") + e.what()));
    std::fflush(kz::resultStream());
    std::fflush(stderr);
    std::_Exit(kz::kExitFailure);
  }
}
