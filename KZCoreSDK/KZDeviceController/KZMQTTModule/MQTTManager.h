#pragma once
// The MQTT manager: owns the MQTT thread (its run loop runs for the life of the process),
// builds the broker login from the configuration, and relays link status and inbound
// messages to its delegate, the device controller. Calls from other threads are handed to
// the MQTT thread without waiting.
#include <memory>
#include <thread>

#include "KZBrokerLink.h"
#include "KZMQTTClientManager.h"
#include "platform/RunLoop.h"

class MQTTManager : public KZBrokerLink,
                    public KZMQTTClientManagerDelegate,
                    public std::enable_shared_from_this<MQTTManager> {
 public:
  static std::shared_ptr<MQTTManager> sharedLaunchManager();
  // A manager with its own thread and connection manager (tests, benchmarks).
  static std::shared_ptr<MQTTManager> launchManager();
  ~MQTTManager() override;

  void makeMQTTLink() override;
  void _makeMQTTLink();
  void mqttDisconnect() override;
  int64_t status() const override;
  void publishJsonObject(const nlohmann::json& object, const std::string& topic, PublishCallback callback) override;
  void setDelegate(std::weak_ptr<MQTTManagerDelegate> delegate) override;
  std::optional<platform::Error> lastFailure() const override { return client_->lastFailure(); }

  void mqttManagerDidReceiveMessage(const nlohmann::json& message, const std::string& topic) override;
  void mqttManagerDidChangeStatus(int64_t status, int64_t event, const std::optional<platform::Error>& error) override;

  // Runs work on the MQTT thread, without waiting.
  void perform(std::function<void()> work);
  KZMQTTClientManager& clientManager() { return *client_; }

 private:
  MQTTManager() = default;
  void createRunloop();
  void refuse(int64_t code, const std::string& text);

  std::thread mqttThread_;
  platform::RunLoop* loop_ = nullptr;
  std::shared_ptr<KZMQTTClientManager> client_;
  std::weak_ptr<MQTTManagerDelegate> delegate_;
  std::mutex delegateMutex_;
};
