// kz-device-sim: a simulated Wi-Fi device on this machine's UDP ports 5658 and 5683.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "DeviceSim.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

void usage() {
  std::fprintf(stderr,
               "usage: kz-device-sim [--product-id ID] [--mac MAC] [--device-id ID]\n"
               "                     [--silent] [--scan-silent] [--delay-ms N] [--duplicate]\n");
}
}  // namespace

int main(int argc, char** argv) {
  kzsim::DeviceSimOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* value = nullptr;
    if (arg == "--product-id" && (value = next())) {
      options.identity.productId = value;
    } else if (arg == "--mac" && (value = next())) {
      options.identity.mac = value;
    } else if (arg == "--device-id" && (value = next())) {
      options.identity.deviceId = value;
    } else if (arg == "--silent") {
      options.wifi.softApSilent = true;
    } else if (arg == "--scan-silent") {
      options.wifi.scanSilent = true;
    } else if (arg == "--delay-ms" && (value = next())) {
      options.wifi.answerDelayMs = options.wifi.scanDelayMs = std::atoi(value);
    } else if (arg == "--duplicate") {
      options.wifi.duplicateAnswers = true;
    } else {
      usage();
      return 2;
    }
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  kzsim::DeviceSim sim(options);
  if (!sim.start()) {
    std::fprintf(stderr, "kz-device-sim: cannot bind UDP ports 5658 and 5683\n");
    return 1;
  }
  std::printf("kz-device-sim: device %s (product %s, mac %s) listening\n", options.identity.deviceId.c_str(),
              options.identity.productId.c_str(), options.identity.mac.c_str());
  std::fflush(stdout);
  while (!stopRequested) ::pause();
  sim.stop();
  return 0;
}
