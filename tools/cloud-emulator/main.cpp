// kz-cloud: the cloud emulator as a program, for the demo and for trying the kit by hand.
//   kz-cloud --dir DIR [--port N] [--app ID:KEY]... [--user UID:TOKEN[:NAME]]... [--live HOST:PORT] [--persistent]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "CloudEmulator.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
  kzcloud::CloudEmulator::Options options;
  options.directory = "kz-cloud";
  options.keepAliveSeconds = 5;
  std::vector<std::pair<std::string, std::string>> apps;
  std::vector<kzcloud::UserRecord> users;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--dir") {
      options.directory = next();
    } else if (arg == "--port") {
      options.port = std::atoi(next().c_str());
    } else if (arg == "--live") {
      options.liveServerUrl = next();
    } else if (arg == "--persistent") {
      options.persistentRecords = true;
    } else if (arg == "--app") {
      std::string v = next();
      auto colon = v.find(':');
      if (colon == std::string::npos) return std::fprintf(stderr, "--app wants ID:KEY\n"), 2;
      apps.emplace_back(v.substr(0, colon), v.substr(colon + 1));
    } else if (arg == "--user") {
      std::string v = next();
      auto a = v.find(':');
      if (a == std::string::npos) return std::fprintf(stderr, "--user wants UID:TOKEN[:NAME]\n"), 2;
      auto b = v.find(':', a + 1);
      users.push_back({v.substr(0, a), v.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1),
                       b == std::string::npos ? "" : v.substr(b + 1)});
    } else {
      std::fprintf(stderr,
                   "usage: kz-cloud --dir DIR [--port N] [--app ID:KEY]... [--user UID:TOKEN[:NAME]]... "
                   "[--live HOST:PORT] [--persistent]\n");
      return 2;
    }
  }
  kzcloud::CloudEmulator cloud(options);
  for (const auto& [id, key] : apps) cloud.records().addApp(id, key);
  for (const auto& user : users) cloud.records().addUser(user);
  if (!cloud.start()) {
    std::fprintf(stderr, "kz-cloud: cannot start\n");
    return 1;
  }
  std::printf("base-url %s\nca-file %s\n", cloud.baseURL().c_str(), cloud.caFile().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!gStop) pause();
  cloud.stop();
  return 0;
}
