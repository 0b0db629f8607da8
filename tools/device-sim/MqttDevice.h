#pragma once
// The MQTT half of a simulated device (libmosquitto, never the kit's client): it logs in to
// the vendor broker with its device id and secret, answers "control" with "ack" and then
// "snapshot" (or stays silent, or only acknowledges), sends snapshots on request, and as a
// ZigBee gateway answers "manage" "add" with the report of a new sub-device.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct mosquitto;
struct mosquitto_message;

namespace kzsim {

enum class ControlAnswer { AckThenSnapshot, AckOnly, Silent };

struct MqttOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 1883;
  std::string caFile;  // empty: plain TCP
  std::string userName = "kzdevice";
  std::string secret;
  ControlAnswer control = ControlAnswer::AckThenSnapshot;
  // As a gateway: the sub-device reported for "manage" "add".
  std::optional<std::string> subDeviceId;
  std::optional<std::string> subProductId;
};

class MqttDevice {
 public:
  MqttDevice(std::string deviceId, MqttOptions options);
  ~MqttDevice();
  MqttDevice(const MqttDevice&) = delete;
  MqttDevice& operator=(const MqttDevice&) = delete;

  bool start();  // connects and waits (up to 10 s) for the broker's answer
  void stop();
  bool connected() const { return connected_; }
  // Connections that ended without stop() (the broker dropped them or gave the id to another).
  int disconnects() const { return disconnects_; }
  // Messages received that were no JSON object (or nested too deep to read).
  int unreadable() const { return unreadable_; }
  void setControlAnswer(ControlAnswer answer) { control_ = answer; }
  // An unsolicited snapshot of the current state.
  void sendSnapshot();
  // Any text on a topic, as a misbehaving device might send it.
  void publishText(const std::string& topic, const std::string& text);
  nlohmann::json state() const;
  std::vector<std::pair<std::string, nlohmann::json>> received() const;

 private:
  static void onConnect(mosquitto*, void* self, int rc);
  static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void onDisconnect(mosquitto*, void* self, int rc);
  void handle(const std::string& topic, const nlohmann::json& message);
  void publish(const std::string& topic, const nlohmann::json& message);

  std::string deviceId_;
  MqttOptions options_;
  std::atomic<ControlAnswer> control_;
  mosquitto* mosq_ = nullptr;
  std::atomic<bool> connected_{false};
  std::atomic<int> connackCode_{-1};
  std::atomic<int> disconnects_{0};
  std::atomic<int> unreadable_{0};
  mutable std::mutex mutex_;
  nlohmann::json state_ = nlohmann::json::object();
  std::vector<std::pair<std::string, nlohmann::json>> received_;
};

}  // namespace kzsim
