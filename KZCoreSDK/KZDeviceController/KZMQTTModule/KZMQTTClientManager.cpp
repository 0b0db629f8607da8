#include "KZMQTTClientManager.h"

#include "KZDeviceCloud.h"
#include "KZLog.h"
#include "MQTTManager.h"
#include "platform/Format.h"
#include "platform/JsonLimits.h"
#include "platform/Timer.h"

namespace {
constexpr double kReconnectDelay = 0.5;
constexpr double kConnectWait = 20.0;
constexpr uint16_t kKeepAlive = 30;

// A broker that fails the pin, or TLS settings the stream refuses, will fail the same way on
// every attempt: such a login ends like a refused one instead of retrying 2000 times.
bool isTrustFailure(const std::optional<platform::Error>& error) {
  return error && error->domain == KZMQTTSessionErrorDomain &&
         (error->code == KZMQTTErrorServerNotTrusted || error->code == KZMQTTErrorTLSSettingsRefused);
}
}  // namespace

KZMQTTClientManager& KZMQTTClientManager::shareInstance() {
  // The one the shared MQTT manager drives on its thread: a manager of its own here would have
  // no thread to run its session on.
  return MQTTManager::sharedLaunchManager()->clientManager();
}

std::shared_ptr<KZMQTTClientManager> KZMQTTClientManager::make(std::function<void(std::function<void()>)> thread) {
  std::shared_ptr<KZMQTTClientManager> manager(new KZMQTTClientManager());
  manager->thread_ = std::move(thread);
  KZDeviceCloud::startReachability();
  manager->observeReachability();
  return manager;
}

KZMQTTClientManager::~KZMQTTClientManager() {
  if (reconnectTimer_) reconnectTimer_->invalidate();
}

void KZMQTTClientManager::observeReachability() {
  std::weak_ptr<KZMQTTClientManager> weak = weak_from_this();
  reachabilityToken_ = platform::ObserverToken(platform::NotificationCenter::defaultCenter().addObserver(
      KZDeviceCloud::reachabilityNotification(), [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        // The notification comes on the main thread; the session belongs to the MQTT thread.
        if (self->thread_) {
          self->thread_([weak] {
            if (auto s = weak.lock()) s->reachibilityStatusChanged();
          });
        }
      }));
}

std::shared_ptr<KZMQTTSession> KZMQTTClientManager::session() {
  if (!session_) {
    KZLOG(3, "-----------------MQTT连接的ClientID-----------------%@", gClientID_);
    session_ = KZMQTTSession::initWithClientId(gClientID_);
    session_->keepAliveInterval = kKeepAlive;
  }
  return session_;
}

std::shared_ptr<KZMQTTSSLSecurityPolicyTransport> KZMQTTClientManager::transport() {
  if (!transport_) transport_ = std::make_shared<KZMQTTSSLSecurityPolicyTransport>();
  return transport_;
}

void KZMQTTClientManager::setClientId(const std::string& clientId) { gClientID_ = clientId; }

void KZMQTTClientManager::setCertificateData(const platform::Bytes& data) {
  gCertificateData_ = data;
  auto t = transport();
  if (!data.empty()) {
    t->tls = true;
    auto policy = KZMQTTSSLSecurityPolicy::policyWithPinningMode(KZMQTTSSLPinningModePublicKey);
    policy->allowInvalidCertificates = true;
    policy->setPinnedCertificates(std::vector<platform::Bytes>{data});
    t->securityPolicy = policy;
  } else {
    t->tls = false;
    if (t->securityPolicy) t->securityPolicy->setPinnedCertificates(std::vector<platform::Bytes>{});
  }
}

void KZMQTTClientManager::registerDelegate(std::weak_ptr<KZMQTTClientManagerDelegate> delegate) {
  delegate_ = std::move(delegate);
}

void KZMQTTClientManager::unRegisterDelegate() { delegate_.reset(); }

void KZMQTTClientManager::loginWithIp(const std::string& ip, uint16_t port, const std::string& userName,
                                      const std::string& password, const std::optional<std::string>& topic,
                                      bool isAutoConnect, uint64_t isAutoConnectCount) {
  topic_ = topic;
  isAutoConnect_ = isAutoConnect;
  connectCount_ = isAutoConnectCount;
  nowCount_ = 0;
  loginWithIp(ip, port, userName, password);
}

void KZMQTTClientManager::loginWithIp(const std::string& ip, uint16_t port, const std::string& userName,
                                      const std::string& password, const std::map<std::string, int>& topics,
                                      bool isAutoConnect, uint64_t isAutoConnectCount) {
  topics_ = topics;
  isAutoConnect_ = isAutoConnect;
  connectCount_ = isAutoConnectCount;
  nowCount_ = 0;
  loginWithIp(ip, port, userName, password);
}

void KZMQTTClientManager::loginWithIp(const std::string& ip, uint16_t port, const std::string& userName,
                                      const std::string& password) {
  ip_ = ip;
  port_ = port;
  userName_ = userName;
  password_ = password;
  shouldKeepConnectStatus_ = true;
  loginMQTT();
}

void KZMQTTClientManager::loginMQTT() {
  if (KZDeviceCloud::reachabilityStatus() == 0) {
    KZLOG(3, "%@", " ----------网络状态不佳，拒绝链接请求-------");
    // Nothing is reported from here; a host that asks why the link is down learns it.
    noteFailure(platform::Error{"kKZError_MQTTManagerError", -5, {{"errmsg", "the network is reported unreachable"}}});
    return;
  }
  ++nowCount_;
  KZLOG(3, "-----------------登陆MQTT第%lu次-----------------", static_cast<unsigned long>(nowCount_));
  auto t = transport();
  t->host = ip_;
  t->port = port_;
  auto s = session();
  s->transport = t;
  s->delegate = weak_from_this();
  s->userName = userName_;
  s->password = password_;  // the token: never logged
  // What follows is driven by the session's events. A broker that fails the pin is never
  // reported open, so no event ends the attempt: once the wait is over, that login failed like
  // any other, and the link goes back to 0 so that the entry point's retry timer can bring it back.
  if (!s->connectAndWaitTimeout(kConnectWait) && status_ == 1 && nowEvent_ == 7) {
    KZLOG(1, "%@", "-----------------MQTT登陆超时-----------------");
    _close();
    nowEvent_ = 3;
    auto error = linkError(3, KZMQTTSessionError(KZMQTTErrorNoConnack, "no CONNACK from the broker within 20 s"));
    noteFailure(error);
    managerStatusChanged(3, error);
  }
}

std::optional<platform::Error> KZMQTTClientManager::lastFailure() const {
  std::lock_guard lock(failureMutex_);
  return lastFailure_;
}

void KZMQTTClientManager::noteFailure(const std::optional<platform::Error>& error) {
  std::lock_guard lock(failureMutex_);
  lastFailure_ = error;
}

bool KZMQTTClientManager::reconnect() {
  if (isAutoConnect_ && shouldKeepConnectStatus_ && KZDeviceCloud::reachabilityStatus() != 0 &&
      nowCount_ < connectCount_) {
    if (reconnectTimer_) reconnectTimer_->invalidate();
    std::weak_ptr<KZMQTTClientManager> weak = weak_from_this();
    reconnectTimer_ = platform::Timer::scheduled(kReconnectDelay, false, [weak](platform::Timer&) {
      if (auto self = weak.lock()) self->loginMQTT();
    });
    return true;
  }
  _close();
  return false;
}

void KZMQTTClientManager::close() {
  KZLOG(3, "%@", "-----------------MQTT主动断开连接-----------------");
  shouldKeepConnectStatus_ = false;
  _close();
}

void KZMQTTClientManager::_close() {
  if (reconnectTimer_) reconnectTimer_->invalidate();
  reconnectTimer_.reset();
  if (session_) session_->close();
  nowCount_ = 0;
}

void KZMQTTClientManager::tearDown() {
  shouldKeepConnectStatus_ = false;
  if (reconnectTimer_) reconnectTimer_->invalidate();
  reconnectTimer_.reset();
  reachabilityToken_.reset();
  if (session_) session_->delegate.reset();
  // The session's destructor closes its transport and timers while their run loop still runs.
  session_.reset();
  transport_.reset();
}

void KZMQTTClientManager::publishJsonAtMostOnce(const nlohmann::json& object, const std::string& topic, bool retain,
                                                const KZMQTTPublishHandler& callBack) {
  // Device messages carry text from the cloud and from devices: invalid UTF-8 is replaced, never thrown.
  const std::string text = platform::jsonText(object);
  session()->publishDataAtMostOnce(platform::Bytes(text.begin(), text.end()), topic, retain, callBack);
}

platform::Error KZMQTTClientManager::linkError(int64_t event, const std::optional<platform::Error>& cause) {
  platform::Error error{"kKZError_KZMQTTManagerError", event, {{"errmsg", eventText(event)}}};
  // The session's own error says why (a refused CONNACK's code, a failed pin, a reset), which the
  // event's fixed text does not: hosts show it to their users and developers.
  if (cause)
    error.userInfo["cause"] = {{"domain", cause->domain}, {"code", cause->code}, {"message", cause->description()}};
  return error;
}

std::string KZMQTTClientManager::eventText(int64_t event) {
  switch (event) {
    case 0: return "链接成功";
    case 1: return "账号或密码错误，服务器拒绝连接";
    case 2: return "链接关闭";
    case 3: return "链接出错";
    case 4: return "协议版本出错";
    case 5: return "服务器关闭链接";
    case 6: return "Session初始化完毕";
    case 7: return "正在链接";
    case 8: return "正在关闭链接";
    default: return "";
  }
}

int64_t KZMQTTClientManager::statusForEvent(int64_t event) {
  if (event == 0) return 2;
  if (event == 7) return 1;
  return 0;
}

bool KZMQTTClientManager::answers(Op op) const {
  return op == Op::CustomHandleEvent || op == Op::Connected || op == Op::NewMessage;
}

void KZMQTTClientManager::KZCustomhandleEvent(KZMQTTSession&, int64_t event,
                                              const std::optional<platform::Error>& error) {
  KZLOG(3, "----------MQTTStatusChange: %@ -----------", eventText(event));
  if (error) KZLOG(3, "----------MQTT出错：%@", error->description());
  const auto makeError = [&] { return linkError(event, error); };
  if (event == 0) noteFailure(std::nullopt);
  if (event == 1 || (event >= 3 && event <= 5)) noteFailure(makeError());
  if (static_cast<uint64_t>(event) > 8) {
    reconnect();
  } else if (event == 0) {
    nowCount_ = 0;
    managerStatusChanged(0, std::nullopt);
  } else if (event == 1) {
    nowCount_ = 0;
    managerStatusChanged(1, makeError());
  } else if (event == 2) {
    if (nowEvent_ == 8) {
      nowCount_ = 0;
      managerStatusChanged(2, std::nullopt);
    }
  } else if (event >= 3 && event <= 5) {
    if (event == 3 && isTrustFailure(error)) {
      KZLOG(1, "%@", "broker certificate does not match the pinned one");
      _close();
      managerStatusChanged(event, makeError());
    } else if (!reconnect()) {
      managerStatusChanged(event, makeError());
    }
  } else {
    managerStatusChanged(event, std::nullopt);
  }
  nowEvent_ = event;
}

void KZMQTTClientManager::managerStatusChanged(int64_t event, const std::optional<platform::Error>& error) {
  const int64_t next = statusForEvent(event);
  if (next == status_.load()) return;
  status_ = next;
  if (auto d = delegate_.lock()) d->mqttManagerDidChangeStatus(next, event, error);
}

void KZMQTTClientManager::reachibilityStatusChanged() {
  if (KZDeviceCloud::reachabilityStatus() != 0) {
    KZLOG(3, "%@", "-----------------因网络状态变化，尝试重连-----------------");
    reconnect();
  } else if (nowEvent_ != 8 && nowEvent_ != 2) {
    KZLOG(3, "%@", "-----------------因网络状态变化，断开链接-----------------");
    _close();
  }
}

void KZMQTTClientManager::connected(KZMQTTSession& session) {
  KZLOG(3, "%@", "-----------------MQTT成功建立连接-----------------");
  if (topic_) {
    KZLOG(3, "%@", "-----------------MQTT订阅单个主题-----------------");
    session.subscribeTopic(*topic_);
  } else if (topics_) {
    KZLOG(3, "%@", "-----------------MQTT订阅多个个主题-----------------");
    KZMQTTTopicQoSList list;
    for (const auto& [t, qos] : *topics_) list.emplace_back(t, static_cast<int64_t>(qos));
    session.subscribeToTopics(list);
  }
}

void KZMQTTClientManager::newMessage(KZMQTTSession&, const platform::Bytes& data, const std::string& topic, uint8_t,
                                     bool, uint32_t) {
  const std::string text(data.begin(), data.end());
  KZLOG(3, "-----------------MQTT收到消息主题：%@内容：%@", topic, text);
  // A report nested deeper than any device writes is dropped like one that is no JSON: the
  // message is copied on its way to the main queue, and a copy recurses once per level.
  nlohmann::json object = platform::parseJsonBounded(text);
  if (object.is_discarded() || !(object.is_object() || object.is_array())) return;
  if (auto d = delegate_.lock()) d->mqttManagerDidReceiveMessage(object, topic);
}
