// kz-device-sim: a simulated Wi-Fi device on this machine. It answers the soft-AP exchange on
// UDP 5658 and LAN scans (CoAP) on UDP 5683; after a soft-AP exchange it reports the app's check
// code to the cloud; with a broker port it logs in to the vendor broker and answers "control".
//
//   --device-id ID        device id, also its MQTT client id (default dev-0001)
//   --product-id ID       product id (default 1001)
//   --mac MAC             MAC address, 12 hex digits (default A1B2C3D4E5F6)
//   --cloud-url URL       the cloud's base URL, e.g. https://127.0.0.1:8443/ (none: no report)
//   --cloud-ca FILE       PEM CA the cloud's certificate must chain to
//   --broker-port N       the vendor broker's port (none: no MQTT session)
//   --broker-host HOST    default 127.0.0.1
//   --broker-ca FILE      PEM CA of the broker's TLS listener (none: plain TCP)
//   --broker-user NAME    the broker's device user name (default kzdevice)
//   --control MODE        answer to "control": ack-snapshot (default), ack-only, silent
//   --secret-file FILE    file whose first line is the device's secret (broker login and cloud
//                         report); else the environment variable KZ_DEVICE_SECRET
//   --gateway SUB_ID:SUB_PRODUCT  a ZigBee gateway instead: only its broker session, which answers
//                         "manage" "add" with the report of the sub-device SUB_ID (product SUB_PRODUCT)
//   --silent, --scan-silent, --delay-ms N, --duplicate: misbehaviour for trials
// The secret is never taken from the command line, where other users could read it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "DeviceSim.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

void usage() {
  std::fprintf(stderr,
               "usage: kz-device-sim [--device-id ID] [--product-id ID] [--mac MAC]\n"
               "                     [--cloud-url URL --cloud-ca FILE]\n"
               "                     [--broker-port N [--broker-host HOST] [--broker-ca FILE] [--broker-user NAME]]\n"
               "                     [--control ack-snapshot|ack-only|silent] [--secret-file FILE]\n"
               "                     [--silent] [--scan-silent] [--delay-ms N] [--duplicate]\n"
               "                     [--gateway SUB_ID:SUB_PRODUCT]\n"
               "       the secret comes from --secret-file or KZ_DEVICE_SECRET\n");
}

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}
}  // namespace

int main(int argc, char** argv) {
  kzsim::DeviceSimOptions options;
  kzsim::MqttOptions mqtt;
  bool withMqtt = false;
  std::string secretFile;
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
    } else if (arg == "--cloud-url" && (value = next())) {
      options.cloud.baseUrl = value;
    } else if (arg == "--cloud-ca" && (value = next())) {
      options.cloud.caFile = value;
    } else if (arg == "--broker-port" && (value = next())) {
      mqtt.port = static_cast<uint16_t>(std::atoi(value));
      withMqtt = true;
    } else if (arg == "--broker-host" && (value = next())) {
      mqtt.host = value;
    } else if (arg == "--broker-ca" && (value = next())) {
      mqtt.caFile = value;
    } else if (arg == "--broker-user" && (value = next())) {
      mqtt.userName = value;
    } else if (arg == "--control" && (value = next())) {
      const std::string mode = value;
      if (mode == "ack-snapshot")
        mqtt.control = kzsim::ControlAnswer::AckThenSnapshot;
      else if (mode == "ack-only")
        mqtt.control = kzsim::ControlAnswer::AckOnly;
      else if (mode == "silent")
        mqtt.control = kzsim::ControlAnswer::Silent;
      else
        return usage(), 2;
    } else if (arg == "--secret-file" && (value = next())) {
      secretFile = value;
    } else if (arg == "--gateway" && (value = next())) {
      const std::string sub = value;
      const auto colon = sub.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == sub.size()) return usage(), 2;
      mqtt.subDeviceId = sub.substr(0, colon);
      mqtt.subProductId = sub.substr(colon + 1);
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
  std::string secret;
  if (!secretFile.empty()) {
    secret = firstLine(secretFile);
  } else if (const char* env = std::getenv("KZ_DEVICE_SECRET")) {  // NOLINT(concurrency-mt-unsafe): at start-up
    secret = env;
  }
  if ((withMqtt || !options.cloud.baseUrl.empty()) && secret.empty()) {
    std::fprintf(
        stderr,
        "kz-device-sim: the broker and the cloud need the device's secret (--secret-file or KZ_DEVICE_SECRET)\n");
    return 2;
  }
  options.cloud.secret = secret;
  mqtt.secret = secret;
  if (withMqtt) options.mqtt = mqtt;

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  if (mqtt.subDeviceId) {
    // A gateway has no access point and answers no scan: only its broker session.
    if (!withMqtt) return std::fprintf(stderr, "kz-device-sim: a gateway needs --broker-port\n"), 2;
    kzsim::MqttDevice gateway(options.identity.deviceId, mqtt);
    if (!gateway.start()) return std::fprintf(stderr, "kz-device-sim: the gateway cannot log in to the broker\n"), 1;
    std::printf("kz-device-sim: gateway %s (product %s) logged in to the broker, adds %s (product %s)\n",
                options.identity.deviceId.c_str(), options.identity.productId.c_str(), mqtt.subDeviceId->c_str(),
                mqtt.subProductId->c_str());
    std::fflush(stdout);
    while (!stopRequested) ::pause();
    gateway.stop();
    return 0;
  }
  kzsim::DeviceSim sim(options);
  if (!sim.start()) {
    std::fprintf(stderr, withMqtt ? "kz-device-sim: cannot bind UDP ports 5658 and 5683 or log in to the broker\n"
                                  : "kz-device-sim: cannot bind UDP ports 5658 and 5683\n");
    return 1;
  }
  std::printf("kz-device-sim: device %s (product %s, mac %s) listening%s\n", options.identity.deviceId.c_str(),
              options.identity.productId.c_str(), options.identity.mac.c_str(),
              withMqtt ? ", logged in to the broker" : "");
  std::fflush(stdout);
  while (!stopRequested) ::pause();
  sim.stop();
  return 0;
}
