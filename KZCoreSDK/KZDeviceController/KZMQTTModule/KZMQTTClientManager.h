#pragma once
// The connection manager: owns the one MQTT session and its pinned-TLS transport, logs in,
// decides on reconnection, maps session events to the link status, publishes JSON at QoS 0
// and decodes inbound payloads. Everything but `status` runs on the MQTT thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "KZMQTTSSLSecurityPolicyTransport.h"
#include "KZMQTTSession.h"
#include "platform/Bytes.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"

class KZMQTTClientManagerDelegate {
 public:
  virtual ~KZMQTTClientManagerDelegate() = default;
  virtual void mqttManagerDidReceiveMessage(const nlohmann::json& message, const std::string& topic) = 0;
  virtual void mqttManagerDidChangeStatus(int64_t status, int64_t event,
                                          const std::optional<platform::Error>& error) = 0;
};

class KZMQTTClientManager : public KZMQTTSessionDelegate, public std::enable_shared_from_this<KZMQTTClientManager> {
 public:
  static KZMQTTClientManager& shareInstance();
  // The shared instance is the shared MQTT manager's own (MQTTManager::sharedLaunchManager()).
  // A manager of its own (each MQTTManager makes one; tests make their own).
  // `thread` runs the work that other threads hand over (the reachability reaction).
  static std::shared_ptr<KZMQTTClientManager> make(std::function<void(std::function<void()>)> thread);
  ~KZMQTTClientManager() override;

  void loginWithIp(const std::string& ip, uint16_t port, const std::string& userName, const std::string& password,
                   const std::optional<std::string>& topic, bool isAutoConnect, uint64_t isAutoConnectCount);
  void loginWithIp(const std::string& ip, uint16_t port, const std::string& userName, const std::string& password,
                   const std::map<std::string, int>& topics, bool isAutoConnect, uint64_t isAutoConnectCount);
  void loginWithIp(const std::string& ip, uint16_t port, const std::string& userName, const std::string& password);
  void loginMQTT();
  bool reconnect();
  void close();
  void _close();
  // Drops the session, its sockets and timers at once, without an orderly close: for the end of
  // the MQTT thread, whose run loop they are scheduled on. Runs on that thread.
  void tearDown();
  void publishJsonAtMostOnce(const nlohmann::json& object, const std::string& topic, bool retain,
                             const KZMQTTPublishHandler& callBack);
  void setClientId(const std::string& clientId);
  void setCertificateData(const platform::Bytes& data);
  void registerDelegate(std::weak_ptr<KZMQTTClientManagerDelegate> delegate);
  void unRegisterDelegate();
  void reachibilityStatusChanged();
  void managerStatusChanged(int64_t event, const std::optional<platform::Error>& error);

  int64_t status() const { return status_.load(); }
  // The error of the last failure event (or refused login), retried ones included; none after
  // a connect. Any thread.
  std::optional<platform::Error> lastFailure() const;
  void noteFailure(const std::optional<platform::Error>& error);
  int64_t nowEvent() const { return nowEvent_; }
  uint64_t nowCount() const { return nowCount_; }
  bool shouldKeepConnectStatus() const { return shouldKeepConnectStatus_; }
  const std::string& gClientID() const { return gClientID_; }
  std::shared_ptr<KZMQTTSession> session();
  std::shared_ptr<KZMQTTSSLSecurityPolicyTransport> transport();

  // Session delegate (second event channel, connected, inbound messages).
  bool answers(Op op) const override;
  void KZCustomhandleEvent(KZMQTTSession&, int64_t event, const std::optional<platform::Error>& error) override;
  void connected(KZMQTTSession&) override;
  void newMessage(KZMQTTSession&, const platform::Bytes& data, const std::string& topic, uint8_t qos, bool retained,
                  uint32_t mid) override;

  // The text of a session event ("" for unknown ones) and the link status it maps to.
  static std::string eventText(int64_t event);
  // The error of a failure event: the event's text under "errmsg", and the session's error that
  // caused it, when there is one, under "cause" ({"domain", "code", "message"}).
  static platform::Error linkError(int64_t event, const std::optional<platform::Error>& cause);
  static int64_t statusForEvent(int64_t event);

 private:
  KZMQTTClientManager() = default;
  void observeReachability();

  bool isAutoConnect_ = false;
  bool shouldKeepConnectStatus_ = false;
  uint16_t port_ = 0;
  std::atomic<int64_t> status_{0};
  mutable std::mutex failureMutex_;
  std::optional<platform::Error> lastFailure_;
  std::string gClientID_;
  platform::Bytes gCertificateData_;
  std::weak_ptr<KZMQTTClientManagerDelegate> delegate_;
  std::shared_ptr<KZMQTTSession> session_;
  std::shared_ptr<KZMQTTSSLSecurityPolicyTransport> transport_;
  std::string ip_, userName_, password_;
  std::optional<std::string> topic_;
  std::optional<std::map<std::string, int>> topics_;
  uint64_t connectCount_ = 0;
  uint64_t nowCount_ = 0;
  int64_t nowEvent_ = -1;
  std::shared_ptr<platform::Timer> reconnectTimer_;
  std::function<void(std::function<void()>)> thread_;
  platform::ObserverToken reachabilityToken_;
};
