#pragma once
// The one device API object: the broker link's controls and status, observers of link status
// and device messages, device messages with answer matching, and device finding (Wi-Fi over
// soft-AP, LAN scan and cloud poll; ZigBee through a gateway).
//
// Observers, the table of messages awaiting an answer and all find state belong to the main
// thread; every delegate and observer call is made there.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Error.h"
#include "platform/Promise.h"

#include "platform/Export.h"

KZ_API_BEGIN

class MQTTManager;
class KZBrokerLink;
class KZDeviceControllerDelegate;

// Link status: 0 disconnected, 1 connecting, 2 connected.
enum KZDeviceLinkStatus : int64_t {
  KZDeviceLinkStatusDisconnected = 0,
  KZDeviceLinkStatusConnecting = 1,
  KZDeviceLinkStatusConnected = 2,
};

// Find status: 0 idle, 1 sending the Wi-Fi settings over the device's access point, 2 the device
// answered over its access point, 4 searching on the LAN and in the cloud.
enum KZFindDeviceStatus : int64_t {
  KZFindDeviceStatusIdle = 0,
  KZFindDeviceStatusSendingSoftAp = 1,
  KZFindDeviceStatusSoftApAnswered = 2,
  KZFindDeviceStatusSearching = 4,
};

inline constexpr const char* kNotification_DeviceControllerReceiveMessage =
    "kNotification_DeviceControllerReceiveMessage";

// Every operation is optional: the controller asks answers() before each call.
class KZDeviceControllerDelegate {
 public:
  enum class Op { StatusChanged, ReceiveMsg };
  virtual ~KZDeviceControllerDelegate() = default;
  virtual bool answers(Op) const { return true; }
  virtual void deviceControllerStatusChanged(int64_t /*status*/, int64_t /*event*/) {}
  virtual void deviceControllerReceiveMsg(const nlohmann::json& /*msg*/, int64_t /*topic*/) {}
};

class KZFindDeviceDelegate {
 public:
  enum class Op { FindDevice, StatusChanged };
  virtual ~KZFindDeviceDelegate() = default;
  virtual bool answers(Op) const { return true; }
  virtual void findDevice(const std::optional<nlohmann::json>& /*device*/,
                          const std::optional<platform::Error>& /*error*/) {}
  virtual void findDeviceStatusChanged(int64_t /*status*/) {}
};

class KZDeviceController : public std::enable_shared_from_this<KZDeviceController> {
 public:
  static KZDeviceController& sharedController();
  // A controller over another broker link (tests); the shared one uses the MQTT manager.
  static std::shared_ptr<KZDeviceController> makeWithLink(std::shared_ptr<KZBrokerLink> link);
  ~KZDeviceController();
  KZDeviceController(const KZDeviceController&) = delete;
  KZDeviceController& operator=(const KZDeviceController&) = delete;

  // ---- link ----
  void connect();
  void disconnect();
  // 0, 1 or 2; -1 for any other value the link ever held. Any thread.
  int64_t status() const;
  // Why the broker link last failed: the error of the last refused or failed login or broken
  // connection, also of those that the link retries without a status report; none after a
  // success (or before any failure). Any thread.
  std::optional<platform::Error> linkError() const;

  // ---- observers (held strongly until unregistered) ----
  void registDelegate(std::shared_ptr<KZDeviceControllerDelegate> observer);
  void unregistDelegate(const std::shared_ptr<KZDeviceControllerDelegate>& observer);

  // ---- device messages ----
  // Topic numbers: 1 manage, 2 control, 3 snapshot, 4 ack, 5 error, 6 online, 7 offline.
  // Resolves when the device named by "receiveId" sends its snapshot; rejects after 5 s.
  platform::Promise publishJsonObject(const std::optional<nlohmann::json>& object, int64_t topic);

  // ---- finding ----
  void findWifiDevice(const std::optional<std::string>& wifiName, const std::optional<std::string>& wifiPwd,
                      const std::optional<std::string>& configKey, const std::optional<std::string>& productId,
                      bool isSoftAp, const std::shared_ptr<KZFindDeviceDelegate>& delegate);
  void findZigbeeDevice(const std::optional<std::string>& moduleId, const std::optional<std::string>& productId,
                        const std::optional<std::string>& deviceId,
                        const std::shared_ptr<KZFindDeviceDelegate>& delegate);
  void endFindDevice();
  // The MAC the device reported over its access point; valid until the find ends. Main thread.
  std::optional<std::string> findDeviceMac() const;
  int64_t nowFindDeviceStatus() const;

  // ---- local network ----
  static std::optional<std::string> GetWifiName();
  static nlohmann::json getGatewayIpForCurrentWiFi();
  void forceMakeCurrentWifiReachable();

  // ---- helpers shared by the device API ----
  // a + (32-bit strong random) mod (b - a + 1).
  static int64_t getRandomNumber(int64_t a, int64_t b);
  // A JSON object or array, or none for absent, empty or malformed text.
  static std::optional<nlohmann::json> dictionaryWithJsonString(const std::optional<std::string>& text);
  // The topic word of a topic number ("" outside the table) and back (-1 outside the table).
  static std::string topicWord(int64_t topic);
  static int64_t topicNumber(const std::string& word);
  // Six decimal digits from the strong random source.
  static std::string makeCheckCode();

  // ---- broker link callbacks (on the MQTT thread) ----
  void mqttManagerDidChangeStatus(int64_t status, int64_t event, const std::optional<platform::Error>& error);
  void mqttManagerDidReceiveMessage(const nlohmann::json& message, const std::string& topic);

  // ---- device-side bridge results (any thread) ----
  void softApCallBack(const std::string& mac, const std::string& productId);
  void devFindCallBack(int32_t result, const char* text);

  // An answer's acknowledgement, on the MQTT thread: it marks the waiting message on the main queue.
  void handleACK(const nlohmann::json& ack);
  // Inbound steps, on the main thread.
  void handleZigbeeFindAction(const nlohmann::json& report);
  void reportMQTTSuccess(bool success, const std::optional<std::string>& topic,
                         const std::optional<nlohmann::json>& message);

  struct State;  // defined in KZDeviceControllerState.h

 private:
  explicit KZDeviceController(std::shared_ptr<KZBrokerLink> link);
  void start();
  void installBridgeHandlers();
  void deliverInbound(const nlohmann::json& message, const std::string& word);
  void settleSnapshot(const nlohmann::json& message);
  void checkLimit(const nlohmann::json& receiveId, const nlohmann::json& messageId, const std::string& topic,
                  const nlohmann::json& message);
  // Wi-Fi find steps (main thread); `generation` is the find they belong to.
  void reachabilityStatusChanged();
  void changeFindDeviceStatus(int64_t status);
  void startNetworkListenTimer();
  void endNetworkListenTimer();
  void resetFindDeviceProps();
  void startSoftAp();
  void softApResult(uint64_t generation, const std::string& mac, const std::string& productId);
  void checkWifiOrResendSoftAp();
  void discoverWifiDevice();
  void startCoap(uint64_t generation);
  void gwFindDevice(uint64_t generation);
  void receiveDeviceEvent(uint64_t generation, const std::optional<nlohmann::json>& device, int32_t result);
  bool acceptDevice(const nlohmann::json& device, bool fromCloud);
  void discoverDevice(const nlohmann::json& device, int64_t findType);
  std::shared_ptr<KZBrokerLink> link_;
  std::unique_ptr<State> state_;
  friend struct KZDeviceControllerAccess;
};

KZ_API_END
