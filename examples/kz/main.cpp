// kz: a host application of the kit, for the demo and for single steps against any
// cloud, broker or device that its settings name.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "KzCommand.h"

namespace {

const char* kUsage = R"(usage: kz COMMAND [options]

commands:
  demo                                   run the whole scenario against local peers
  request FUNCTION [name=value ...] [--sign name,...] [--cache MODE]
  scan [--product-id ID] [--mac MAC] [--type N]
  provision --ssid NAME --password PW [--check-code C]
  control DEVICE_ID KEY=VALUE

settings (flags or environment variables of the same names):
  --base-url KZ_BASE_URL   --app-id KZ_APP_ID   --app-key KZ_APP_KEY   --token KZ_TOKEN
  --ca-file KZ_CA_FILE     --broker-cert KZ_BROKER_CERT   --broker-user KZ_BROKER_USER
  --broadcast KZ_BROADCAST --interface KZ_INTERFACE   --data-dir KZ_DATA_DIR
Prefer the environment for keys and tokens: flags are visible to other users of the machine.
)";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  kz::resultStream();  // moves library diagnostics off standard output before anything runs
  std::string command = argv[1];
  kz::Arguments args = kz::parseArguments(argc, argv, 2);
  kz::applySettingFlags(args);
  if (command == "scan") return kz::runScan(args);
  if (command == "provision") return kz::runProvision(args);
  if (command == "request") return kz::runRequest(args);
  if (command == "control") return kz::runControl(args);
  if (command == "demo") return kz::runDemo(args);
  std::fprintf(stderr, "kz: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
  return 2;
}
