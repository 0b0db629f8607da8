#pragma once
// What the device controller needs of the broker link, so that it can run over the MQTT
// manager in the kit and over a scripted link in tests. Calls come in on any thread and are
// handed to the link's own thread; reports go out on that thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Error.h"

// The device controller's side of the link (`MQTTManagerDelegate`).
class MQTTManagerDelegate {
 public:
  virtual ~MQTTManagerDelegate() = default;
  virtual void mqttManagerDidReceiveMessage(const nlohmann::json& message, const std::string& topic) = 0;
  virtual void mqttManagerDidChangeStatus(int64_t status, int64_t event,
                                          const std::optional<platform::Error>& error) = 0;
};

class KZBrokerLink {
 public:
  using PublishCallback = std::function<void(const std::optional<platform::Error>&)>;
  virtual ~KZBrokerLink() = default;
  virtual void makeMQTTLink() = 0;
  virtual void mqttDisconnect() = 0;
  virtual int64_t status() const = 0;
  virtual void publishJsonObject(const nlohmann::json& object, const std::string& topic, PublishCallback callback) = 0;
  virtual void setDelegate(std::weak_ptr<MQTTManagerDelegate> delegate) = 0;
  // The error of the last failure, retried ones included; none after a success. Any thread.
  virtual std::optional<platform::Error> lastFailure() const { return std::nullopt; }
};
