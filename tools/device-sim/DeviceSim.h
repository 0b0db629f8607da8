#pragma once
// A simulated device. Its Wi-Fi side answers provisioning and LAN scans; further sides (the
// device's MQTT session) hang off the same object and share its identity.
#include <memory>

#include "WifiDevice.h"

namespace kzsim {

struct DeviceSimOptions {
  DeviceIdentity identity;
  WifiBehaviour wifi;
};

class DeviceSim {
 public:
  explicit DeviceSim(DeviceSimOptions options);
  bool start();
  void stop();
  const DeviceIdentity& identity() const { return options_.identity; }
  WifiDevice& wifi() { return *wifi_; }

 private:
  DeviceSimOptions options_;
  std::unique_ptr<WifiDevice> wifi_;
};

}  // namespace kzsim
