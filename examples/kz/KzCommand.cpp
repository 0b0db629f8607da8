#include "KzCommand.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>

#include "platform/Settings.h"

namespace kz {

FILE* resultStream() {
  static FILE* stream = [] {
    std::fflush(stdout);
    int fd = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    return f ? f : stderr;
  }();
  return stream;
}

void printResult(const nlohmann::json& value) {
  std::string line = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(resultStream(), "%s\n", line.c_str());
  std::fflush(resultStream());
}

int printError(const platform::Error& error) {
  nlohmann::json out = {{"domain", error.domain}, {"code", error.code}, {"message", error.description()}};
  std::fprintf(stderr, "%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return 1;
}

std::optional<platform::Error> broadcastAddress(std::string& address) {
  address = platform::Settings::shared().value("KZ_BROADCAST", "255.255.255.255");
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.c_str(), &parsed) == 1) return std::nullopt;
  return platform::Error("kz", -2, {{"msg", "KZ_BROADCAST is not an IPv4 address: \"" + address + "\""}});
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "kz: %s (see kz --help)\n", message.c_str());
  return 2;
}

Arguments parseArguments(int argc, char** argv, int first, const std::vector<std::string>& switches) {
  Arguments args;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0 && a.size() > 2) {
      std::string name = a.substr(2), value;
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      } else if (std::find(switches.begin(), switches.end(), name) == switches.end() && i + 1 < argc) {
        value = argv[++i];
      }
      args.options[name] = value;
    } else {
      args.positional.push_back(a);
    }
  }
  return args;
}

void applySettingFlags(const Arguments& args) {
  static const std::pair<const char*, const char*> kFlags[] = {
      {"base-url", "KZ_BASE_URL"},       {"app-id", "KZ_APP_ID"},
      {"app-key", "KZ_APP_KEY"},         {"token", "KZ_TOKEN"},
      {"ca-file", "KZ_CA_FILE"},         {"broker-cert", "KZ_BROKER_CERT"},
      {"broker-user", "KZ_BROKER_USER"}, {"broadcast", "KZ_BROADCAST"},
      {"interface", "KZ_INTERFACE"},     {"data-dir", "KZ_DATA_DIR"},
  };
  for (auto [flag, setting] : kFlags)
    if (auto v = args.option(flag)) platform::Settings::shared().set(setting, *v);
}

}  // namespace kz
