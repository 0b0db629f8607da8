#pragma once
// The device's report to the cloud after it joined the user's network with the settings of a
// soft-AP exchange: its identity and the check code the app sent, so that the app's poll by
// check code ("device/getDiscovered") finds it. HTTPS with an explicit CA, like a real device.
#include <string>

#include "WifiDevice.h"

namespace kzsim {

struct CloudOptions {
  std::string baseUrl;  // "https://127.0.0.1:8443/"; empty: no report
  std::string caFile;   // PEM the cloud's certificate must chain to
  std::string secret;   // the device's secret, which authenticates the report
};

class CloudRegistration {
 public:
  explicit CloudRegistration(CloudOptions options) : options_(std::move(options)) {}
  bool enabled() const { return !options_.baseUrl.empty(); }
  // Sends the report; true when the cloud answered with code 0.
  bool report(const DeviceIdentity& identity, const std::string& checkCode) const;

 private:
  CloudOptions options_;
};

}  // namespace kzsim
