#pragma once
// The device controller's fields. Everything but the link and the routines' hooks belongs to
// the main thread.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZBrokerLink.h"
#include "KZDeviceController.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Promise.h"
#include "platform/Timer.h"

struct KZDeviceController::State {
  using Observers = std::vector<std::shared_ptr<KZDeviceControllerDelegate>>;

  // One message awaiting an answer (a `waitBlocks` entry).
  struct WaitEntry {
    nlohmann::json messageId;     // "kKey_MessageId"
    platform::Deferred deferred;  // "kKey_Deferred"
    std::string topic;            // "kKey_TOPIC"
    nlohmann::json message;       // "kKey_MessageBody"
    bool ack = false;             // "kKey_ACK"
  };

  // Replaced as a whole, never changed in place, so a delivery walking it is undisturbed.
  std::shared_ptr<const Observers> delegates = std::make_shared<Observers>();
  std::map<nlohmann::json, WaitEntry> waitBlocks;  // by "receiveId"

  // ZigBee find.
  std::optional<std::string> findZB_ModuleId;
  std::optional<std::string> findZB_ProductId;
  std::vector<nlohmann::json> findedDevices;
  // Wi-Fi find.
  std::optional<std::string> wifiName, wifiPwd, wifiProductId, configKey, findDeviceProductId;
  bool findSoftApDevice = false;
  bool isWaitingForMac = false;
  bool isPulling = false;
  int64_t nowFindDeviceStatus = 0;
  std::optional<std::string> checkCode;
  std::weak_ptr<KZFindDeviceDelegate> findDeviceDelegate;
  std::optional<std::string> findDeviceMac;
  std::shared_ptr<platform::Timer> networkWatch;
  // Bumped by every reset: delayed steps and background results of an ended find carry an
  // older number and are ignored.
  uint64_t findGeneration = 0;

  // The blocking device-side routines run one of each kind at a time, on their own queues,
  // also when a find ends and another starts while a routine of the old one still runs.
  std::shared_ptr<platform::DispatchQueue> softApQueue = platform::DispatchQueue::serial("com.kz.softap");
  std::shared_ptr<platform::DispatchQueue> scanQueue = platform::DispatchQueue::serial("com.kz.devfind");
  std::atomic<uint64_t> softApGeneration{0};
  std::atomic<uint64_t> scanGeneration{0};
  // The routines themselves (tests replace them).
  std::function<void(const std::string& address, const std::string& ssid, const std::string& password,
                     const std::string& clientId, const std::string& checkCode)>
      softApRoutine;
  std::function<void(const std::string& address, const std::string& productId, const std::string& mac)> scanRoutine;

  // Hands the broker link's reports to the controller without keeping it alive.
  class Relay;
  std::shared_ptr<MQTTManagerDelegate> relay;
  platform::ObserverToken reachabilityToken;
};

// The kit's tests reach the controller's insides here: controllers over their own links, the
// fields, and the reports that the broker link and the device-side routines would make.
struct KZDeviceControllerAccess {
  static std::shared_ptr<KZDeviceController> makeWithLink(std::shared_ptr<KZBrokerLink> link) {
    return KZDeviceController::makeWithLink(std::move(link));
  }
  static KZDeviceController::State& state(KZDeviceController& controller) { return *controller.state_; }
  static void mqttManagerDidChangeStatus(KZDeviceController& controller, int64_t status, int64_t event,
                                         const std::optional<platform::Error>& error) {
    controller.mqttManagerDidChangeStatus(status, event, error);
  }
  static void mqttManagerDidReceiveMessage(KZDeviceController& controller, const nlohmann::json& message,
                                           const std::string& topic) {
    controller.mqttManagerDidReceiveMessage(message, topic);
  }
  static void softApCallBack(KZDeviceController& controller, const std::string& mac, const std::string& productId) {
    controller.softApCallBack(mac, productId);
  }
  static void devFindCallBack(KZDeviceController& controller, int32_t result, const char* text) {
    controller.devFindCallBack(result, text);
  }
};
