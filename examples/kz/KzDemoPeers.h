#pragma once
// The local stand-ins for the vendor's world that kz demo starts: the cloud emulator, mosquitto
// with the vendor-broker plugin over TLS, and a simulated device. Secrets go to them in files
// (mode 0600) or environment variables, never in their arguments.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KzChildProcess.h"

namespace kz {

struct DemoIdentity {
  std::string appId = "demo-app", appKey;
  std::string uid = "demo-user", token;
  std::string deviceId = "dev-demo-0001", deviceSecret, productId = "1001", mac = "A1B2C3D4E5F6";
  std::string ssid = "demo-home", wifiPassword;
  std::string deviceControl = "ack-snapshot";  // how the device answers "control"
  bool deviceBound = false;                    // bound to the user from the start
  bool emptyHome = false;                      // the gateway and the lights are nobody's
  // A ZigBee gateway of the user's, and the sensor it adds when asked.
  std::string gatewayId = "gw-demo-0001", gatewaySecret, gatewayProductId = "2001", gatewayMac = "A1B2C3D4E5F7";
  std::string sensorId = "zb-demo-0001", sensorSecret, sensorProductId = "2002", sensorMac = "A1B2C3D4E5F8";
  // The rest of the demo home: Wi-Fi lights of the user's that no simulator runs (the cloud knows
  // them; a switch on them goes unanswered), so that the home screen has a list to scroll.
  struct HomeDevice {
    std::string id, name, secret, mac;
  };
  std::vector<HomeDevice> homeDevices;
  std::string homeDeviceProductId = "1002";
};

class DemoPeers {
 public:
  // `keep`: the peers outlive kz (kz demo --keep) and are not stopped with this object.
  DemoPeers(std::filesystem::path workDir, bool keep);
  ~DemoPeers() {
    if (!keep_) {
      stop();
      return;
    }
    cloud_.release();  // they outlive kz: their own destructors must not stop them
    broker_.release();
    device_.release();
    gateway_.release();
  }

  // Each returns an empty text on success, else what went wrong.
  std::string startCloud(const DemoIdentity& identity);
  std::string startBroker();
  std::string startDevice(const DemoIdentity& identity);
  std::string startGateway(const DemoIdentity& identity);
  void stop();

  std::string cloudBaseURL() const { return "https://127.0.0.1:" + std::to_string(cloudPort_) + "/"; }
  std::filesystem::path cloudCA() const { return workDir_ / "cloud" / "ca.pem"; }
  std::filesystem::path brokerCertDER() const { return workDir_ / "broker" / "KZCRT.crt"; }
  // JSON lines: each cloud call (functionId, params without secrets), each broker message.
  std::filesystem::path cloudCallLog() const { return workDir_ / "cloud" / "calls.jsonl"; }
  std::filesystem::path brokerMessageLog() const { return workDir_ / "broker" / "messages.jsonl"; }
  const std::filesystem::path& workDir() const { return workDir_; }
  std::vector<pid_t> pids() const { return {cloud_.pid(), broker_.pid(), device_.pid(), gateway_.pid()}; }
  // Where a peer program is: KZ_TOOLS_DIR, else beside kz (an installed kit: bin/ for the
  // programs, lib/ for the plugin), else in the build tree kz was made in.
  static std::filesystem::path program(const std::string& name);

 private:
  std::string lastLines(const std::filesystem::path& log) const;
  static std::optional<std::pair<uid_t, gid_t>> brokerAccount();
  std::filesystem::path workDir_;
  bool keep_ = false;
  int cloudPort_ = 0, brokerPort_ = 0;
  ChildProcess cloud_, broker_, device_, gateway_;
};

}  // namespace kz
