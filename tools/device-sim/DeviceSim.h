#pragma once
// A simulated device. Its Wi-Fi side answers provisioning and LAN scans; once provisioned it
// reports the check code to the cloud; its MQTT side (optional) talks to the vendor broker.
// All sides share one identity.
#include <atomic>
#include <memory>
#include <optional>

#include "CloudRegistration.h"
#include "MqttDevice.h"
#include "WifiDevice.h"

namespace kzsim {

struct DeviceSimOptions {
  DeviceIdentity identity;
  WifiBehaviour wifi;
  CloudOptions cloud = {};               // baseUrl empty: no report
  std::optional<MqttOptions> mqtt = {};  // none: no broker session
};

class DeviceSim {
 public:
  explicit DeviceSim(DeviceSimOptions options);
  ~DeviceSim();
  bool start();
  void stop();
  const DeviceIdentity& identity() const { return options_.identity; }
  WifiDevice& wifi() { return *wifi_; }
  MqttDevice* mqtt() { return mqtt_.get(); }
  int reportsSent() const { return reports_; }

 private:
  void onSettings(const std::string& settingsJson);

  DeviceSimOptions options_;
  std::unique_ptr<WifiDevice> wifi_;
  std::unique_ptr<MqttDevice> mqtt_;
  CloudRegistration registration_;
  std::atomic<int> reports_{0};
};

}  // namespace kzsim
