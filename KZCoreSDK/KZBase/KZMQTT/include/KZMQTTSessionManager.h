/*
 * Stands between one session and the host application. The manager is itself the session's
 * delegate: it answers for four operations and has its own, smaller delegate interface through
 * which the host gets messages, deliveries and state changes. Connection parameters live in
 * private fields that the accessors read and write, and the wanted subscriptions are kept apart
 * from them. Objects are made through the static factories, since the constructor is protected.
 */
#pragma once
// Keeps one session connected for a host application: connects, reconnects after failures
// with a delay doubling from 1 s to 64 s, reconnects after the broker closes the connection,
// follows the application into and out of the foreground, and applies the wanted
// subscriptions on every connect.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KZMQTTSession.h"
#include "platform/NotificationCenter.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {
class Timer;
}

// The numbers don't follow the course of a connection, so compare for equality. A test such as
// state >= 3 would take in closing and closed as well as connected.
enum KZMQTTSessionManagerState : int32_t {
  KZMQTTSessionManagerStateStarting = 0,
  KZMQTTSessionManagerStateConnecting = 1,
  KZMQTTSessionManagerStateError = 2,
  KZMQTTSessionManagerStateConnected = 3,
  KZMQTTSessionManagerStateClosing = 4,
  KZMQTTSessionManagerStateClosed = 5,
};

// Names of the application lifecycle notifications the host application posts.
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";

class KZMQTTSessionManager;

// Implemented by the host. Only handleMessage has to be written, the other two do nothing by
// default. It is given neither the QoS nor the message id that the session's newMessage carries.
class KZMQTTSessionManagerDelegate {
 public:
  virtual ~KZMQTTSessionManagerDelegate() = default;
  virtual void handleMessage(const platform::Bytes& data, const std::string& topic, bool retained) = 0;
  // MQTT acknowledges QoS 1 and 2 messages only, and a 16-bit id may be used again once its
  // exchange is over.
  virtual void messageDelivered(uint16_t /*msgID*/) {}
  virtual void sessionManagerDidChangeState(KZMQTTSessionManager&, int32_t /*newState*/) {}
};

using KZMQTTSubscriptions = std::map<std::string, int64_t>;

class KZMQTTSessionManager : public KZMQTTSessionDelegate, public std::enable_shared_from_this<KZMQTTSessionManager> {
 public:
  static std::shared_ptr<KZMQTTSessionManager> create();
  // The three limits share one type, so swapped arguments still compile. The order here is window,
  // messages, size, while the fields below list size before messages.
  static std::shared_ptr<KZMQTTSessionManager> initWithPersistence(bool persistent, uint64_t maxWindowSize,
                                                                   uint64_t maxMessages, uint64_t maxSize,
                                                                   bool connectInForeground = true);
  ~KZMQTTSessionManager() override;

  // Takes 14 to 17 arguments and the overload below exactly 13, so the argument count alone picks
  // between them. Adding or removing a default here can make calls ambiguous. Level 4 is the
  // number MQTT 3.1.1 sends in its CONNECT packet.
  void connectTo(const std::string& host, int64_t port, bool tls, int64_t keepalive, bool clean, bool auth,
                 const std::optional<std::string>& user, const std::optional<std::string>& pass, bool will,
                 const std::optional<std::string>& willTopic, const std::optional<platform::Bytes>& willMsg,
                 uint8_t willQos, bool willRetainFlag, const std::optional<std::string>& clientId,
                 std::shared_ptr<KZMQTTSSLSecurityPolicy> securityPolicy = nullptr,
                 KZMQTTClientCertificates certificates = nullptr, uint8_t protocolLevel = 4);
  // The will given as bytes: will flag on, no policy, no certificates, protocol level 4.
  void connectTo(const std::string& host, int64_t port, bool tls, int64_t keepalive, bool clean, bool auth,
                 const std::optional<std::string>& user, const std::optional<std::string>& pass,
                 const std::optional<std::string>& willTopic, const std::optional<platform::Bytes>& will,
                 uint8_t willQos, bool willRetainFlag, const std::optional<std::string>& clientId);
  uint16_t sendData(const platform::Bytes& data, const std::string& topic, uint8_t qos, bool retain);
  void disconnect();
  void connectToLast();
  void reconnect();
  void connectToInternal();
  void updateState(int32_t state);

  // The connection parameters as the last connect that built a session left them. A setter
  // changes what the next connect compares against and what connectToInternal connects to.
  const std::string& host() const { return host_; }
  // The getters that return a reference expose the member itself, so a setter also changes what a
  // reference obtained earlier reads. Copy the value first if the old one is still needed.
  void setHost(std::string v) { host_ = std::move(v); }
  int64_t port() const { return port_; }
  void setPort(int64_t v) { port_ = v; }
  bool tls() const { return tls_; }
  void setTls(bool v) { tls_ = v; }
  int64_t keepalive() const { return keepalive_; }
  void setKeepalive(int64_t v) { keepalive_ = v; }
  bool clean() const { return clean_; }
  void setClean(bool v) { clean_ = v; }
  bool auth() const { return auth_; }
  void setAuth(bool v) { auth_ = v; }
  bool will() const { return will_; }
  // Changes the flag alone. Setting a will topic or message doesn't turn it on, and turning it off
  // leaves both stored. The auth flag relates to user and password in the same way.
  void setWill(bool v) { will_ = v; }
  const std::optional<std::string>& user() const { return user_; }
  void setUser(std::optional<std::string> v) { user_ = std::move(v); }
  const std::optional<std::string>& pass() const { return pass_; }
  void setPass(std::optional<std::string> v) { pass_ = std::move(v); }
  const std::optional<std::string>& willTopic() const { return willTopic_; }
  void setWillTopic(std::optional<std::string> v) { willTopic_ = std::move(v); }
  const std::optional<platform::Bytes>& willMsg() const { return willMsg_; }
  void setWillMsg(std::optional<platform::Bytes> v) { willMsg_ = std::move(v); }
  uint8_t willQos() const { return willQos_; }
  void setWillQos(uint8_t v) { willQos_ = v; }
  bool willRetainFlag() const { return willRetainFlag_; }
  void setWillRetainFlag(bool v) { willRetainFlag_ = v; }
  const std::optional<std::string>& clientId() const { return clientId_; }
  void setClientId(std::optional<std::string> v) { clientId_ = std::move(v); }
  const std::shared_ptr<KZMQTTSSLSecurityPolicy>& securityPolicy() const { return securityPolicy_; }
  void setSecurityPolicy(std::shared_ptr<KZMQTTSSLSecurityPolicy> v) { securityPolicy_ = std::move(v); }
  const KZMQTTClientCertificates& certificates() const { return certificates_; }
  void setCertificates(KZMQTTClientCertificates v) { certificates_ = std::move(v); }
  uint8_t protocolLevel() const { return protocolLevel_; }
  void setProtocolLevel(uint8_t v) { protocolLevel_ = v; }

  const KZMQTTSubscriptions& subscriptions() const { return internalSubscriptions_; }
  void setSubscriptions(const KZMQTTSubscriptions& subscriptions);
  // Returned by value, so the caller's map stays as it was when the manager's changes later.
  KZMQTTSubscriptions effectiveSubscriptions() const;

  void appWillResignActive();
  void appDidEnterBackground();
  void appDidBecomeActive();

  // Session delegate.
  void handleEvent(KZMQTTSession&, int64_t event, const std::optional<platform::Error>& error) override;
  void newMessage(KZMQTTSession&, const platform::Bytes& data, const std::string& topic, uint8_t qos, bool retained,
                  uint32_t mid) override;
  // In MQTT the broker sets this flag when it still holds state from an earlier session of the
  // same client id, which a connection made with clean on rules out.
  void connectedSessionPresent(KZMQTTSession&, bool sessionPresent) override;
  void messageDelivered(KZMQTTSession&, uint16_t msgID) override;
  // Narrows the base class, which answers true to everything. The list has to match the four
  // overrides above: an operation overridden but not listed here is never called by the session.
  bool answers(Op op) const override {
    return op == Op::HandleEvent || op == Op::NewMessage || op == Op::ConnectedSessionPresent ||
           op == Op::MessageDelivered;
  }

  int32_t state = KZMQTTSessionManagerStateStarting;
  std::optional<platform::Error> lastErrorCode;
  // In seconds. Six doublings take it from 1 to the upper end: 2, 4, 8, 16, 32, 64.
  double reconnectTime = 1.0;
  bool reconnectFlag = false;
  std::shared_ptr<KZMQTTSession> session;
  bool persistent = false;
  uint64_t maxWindowSize = 16;
  // 67,108,864. The ull suffix makes the whole product 64-bit.
  uint64_t maxSize = 64ull * 1024 * 1024;
  uint64_t maxMessages = 1024;
  bool shouldConnectInForeground = true;
  // Weak, so the host has to keep its delegate alive, and each use has to lock it and allow for
  // null.
  std::weak_ptr<KZMQTTSessionManagerDelegate> delegate;
  // Starts and ends a background task while closing; the host application supplies them.
  std::function<uint64_t(std::function<void()> expiry)> beginBackgroundTask;
  // Takes the id that beginBackgroundTask returned. Either function may be left unset, and calling
  // an empty std::function throws, so test it first.
  std::function<void(uint64_t)> endBackgroundTask;
  uint64_t backgroundTask = 0;

 protected:
  // Protected so that objects come from the factories in a shared_ptr. Without such an owner
  // shared_from_this() throws.
  KZMQTTSessionManager();

 private:
  // weak_from_this() is still empty inside a constructor, so handlers that rely on it can be
  // registered only once a shared_ptr owns the object.
  void registerForApplicationNotifications();
  void endHeldBackgroundTask();

  // A shared_ptr can be declared on the forward-declared Timer, which spares users of this header
  // the timer's own.
  std::shared_ptr<platform::Timer> reconnectTimer_;
  bool closeRequested_ = false;
  std::string host_;
  int64_t port_ = 0;
  bool tls_ = false, clean_ = true, auth_ = false, will_ = false, willRetainFlag_ = false;
  int64_t keepalive_ = 60;
  // An absent value and an empty string are different states here.
  std::optional<std::string> user_, pass_, willTopic_, clientId_;
  std::optional<platform::Bytes> willMsg_;
  uint8_t willQos_ = 0, protocolLevel_ = 4;
  std::shared_ptr<KZMQTTSSLSecurityPolicy> securityPolicy_;
  KZMQTTClientCertificates certificates_;
  KZMQTTSubscriptions internalSubscriptions_;
  KZMQTTSubscriptions effectiveSubscriptions_;
  // Mutable so that the const effectiveSubscriptions() can lock it. It isn't recursive: a method
  // holding it must not call another that locks it.
  mutable std::mutex subscriptionLock_;
  platform::ObserverToken resignToken_, backgroundToken_, activeToken_;
};

KZ_API_END
