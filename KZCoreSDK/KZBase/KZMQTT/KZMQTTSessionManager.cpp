/*
 * Keeps one MQTT session connected on behalf of a delegate. connectTo() stores the settings and
 * builds or reuses the session, and connectToInternal() opens it, which it does only in state
 * Starting. The session reports back through handleEvent(), which moves the state on and, after an
 * error or an unrequested close, arms a timer that leads to reconnect() with a growing delay.
 * Wanted subscriptions are kept apart from the effective ones, which are filled in from the
 * broker's answers and guarded by a lock. With shouldConnectInForeground set, application
 * notifications disconnect and reconnect the session.
 */
#include "KZMQTTSessionManager.h"

#include "KZMQTTCoreDataPersistence.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"

using platform::Bytes;

namespace {
// Both values must be present and equal. Two absent values count as different, so a connectTo()
// call that leaves out one of the compared optional values takes the path that replaces the
// session.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a && b && *a == *b; }
bool sameBytes(const std::optional<Bytes>& a, const std::optional<Bytes>& b) { return a && b && *a == *b; }
}  // namespace

KZMQTTSessionManager::KZMQTTSessionManager() = default;

// Set-up is split from the constructor because registration needs weak_from_this(), which yields
// nothing until a shared_ptr owns the object. The delegate cannot be set yet, so nobody is told of
// this first state.
std::shared_ptr<KZMQTTSessionManager> KZMQTTSessionManager::create() {
  auto manager = std::shared_ptr<KZMQTTSessionManager>(new KZMQTTSessionManager());
  manager->updateState(KZMQTTSessionManagerStateStarting);
  manager->registerForApplicationNotifications();
  return manager;
}

// These values are only stored here. connectTo() copies them into the message store when it makes
// a session, so a later change has no effect on the session already running.
std::shared_ptr<KZMQTTSessionManager> KZMQTTSessionManager::initWithPersistence(bool persistent, uint64_t maxWindowSize,
                                                                                uint64_t maxMessages, uint64_t maxSize,
                                                                                bool connectInForeground) {
  auto manager = create();
  manager->persistent = persistent;
  manager->maxWindowSize = maxWindowSize;
  manager->maxSize = maxSize;
  manager->maxMessages = maxMessages;
  manager->shouldConnectInForeground = connectInForeground;
  return manager;
}

KZMQTTSessionManager::~KZMQTTSessionManager() {
  if (reconnectTimer_) reconnectTimer_->invalidate();
  // The session is shared and may outlive the manager, so it is detached here.
  if (session) session->delegate.reset();
}

// The callbacks hold weak references, so registering does not keep the manager alive, and a
// notification that comes after its end is ignored.
void KZMQTTSessionManager::registerForApplicationNotifications() {
  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<KZMQTTSessionManager> weak = weak_from_this();
  resignToken_ = platform::ObserverToken(center.addObserver(kApplicationWillResignActiveNotification, [weak](auto&) {
    if (auto self = weak.lock()) self->appWillResignActive();
  }));
  backgroundToken_ =
      platform::ObserverToken(center.addObserver(kApplicationDidEnterBackgroundNotification, [weak](auto&) {
        if (auto self = weak.lock()) self->appDidEnterBackground();
      }));
  activeToken_ = platform::ObserverToken(center.addObserver(kApplicationDidBecomeActiveNotification, [weak](auto&) {
    if (auto self = weak.lock()) self->appDidBecomeActive();
  }));
}

// The new state is stored before the delegate is told, so a delegate that calls back into the
// manager sees it. The call is made even when the state has not changed.
void KZMQTTSessionManager::updateState(int32_t newState) {
  state = newState;
  if (auto d = delegate.lock()) d->sessionManagerDidChangeState(*this, newState);
}

// Takes one of three paths. With the same settings as before, the present session is closed and
// reopened. With changed settings, it is replaced and the new one connected through reconnect().
// Without an earlier session, the new one is connected directly.
void KZMQTTSessionManager::connectTo(const std::string& host, int64_t port, bool tls, int64_t keepalive, bool clean,
                                     bool auth, const std::optional<std::string>& user,
                                     const std::optional<std::string>& pass, bool will,
                                     const std::optional<std::string>& willTopic, const std::optional<Bytes>& willMsg,
                                     uint8_t willQos, bool willRetainFlag, const std::optional<std::string>& clientId,
                                     std::shared_ptr<KZMQTTSSLSecurityPolicy> securityPolicy,
                                     KZMQTTClientCertificates certificates, uint8_t protocolLevel) {
  const bool hadSession = session != nullptr;
  // The policy and certificates are compared as pointers, so an equal but separately loaded object
  // counts as a change.
  const bool unchanged = hadSession && host == host_ && sameText(user, user_) && sameText(pass, pass_) &&
                         sameText(willTopic, willTopic_) && sameText(clientId, clientId_) &&
                         sameBytes(willMsg, willMsg_) && port == port_ && tls == tls_ && keepalive == keepalive_ &&
                         clean == clean_ && auth == auth_ && willQos == willQos_ && willRetainFlag == willRetainFlag_ &&
                         securityPolicy == securityPolicy_ && certificates == certificates_;
  if (!unchanged) {
    host_ = host;
    port_ = port;
    tls_ = tls;
    keepalive_ = keepalive;
    clean_ = clean;
    auth_ = auth;
    user_ = user;
    pass_ = pass;
    will_ = will;
    willTopic_ = willTopic;
    willMsg_ = willMsg;
    willQos_ = willQos;
    willRetainFlag_ = willRetainFlag;
    clientId_ = clientId;
    securityPolicy_ = std::move(securityPolicy);
    certificates_ = std::move(certificates);
    protocolLevel_ = protocolLevel;
    // The replaced session is closed and cut off from us, so its late events change nothing.
    if (session) {
      session->delegate.reset();
      session->close();
    }
    // With auth false the session gets neither user name nor password, though both stay stored for
    // the next comparison. The session is bound to the run loop of the thread calling connectTo().
    // Of keepalive only the low 16 bits are used, so 65536 becomes 0.
    session = KZMQTTSession::initWithClientId(clientId, auth ? user : std::nullopt, auth ? pass : std::nullopt,
                                              uint16_t(keepalive & 0xFFFF), clean, will, willTopic, willMsg, willQos,
                                              willRetainFlag, protocolLevel, &platform::RunLoop::current(),
                                              std::string(platform::kDefaultRunLoopMode), securityPolicy, certificates);
    auto store = std::make_shared<KZMQTTCoreDataPersistence>();
    store->setPersistent(persistent);
    store->setMaxWindowSize(maxWindowSize);
    store->setMaxSize(maxSize);
    store->setMaxMessages(maxMessages);
    session->persistence = store;
    session->delegate = std::static_pointer_cast<KZMQTTSessionDelegate>(shared_from_this());
    // A new session starts with the shortest delay, and with the flag down so that its first
    // connection sends the subscriptions.
    reconnectTime = 1.0;
    reconnectFlag = false;
  }
  if (hadSession && unchanged) {
    // disconnect() leaves the state at Closing, and reconnect() sets it to Starting, without which
    // connectToInternal() would do nothing.
    disconnect();
    reconnect();
  } else if (hadSession) {
    updateState(KZMQTTSessionManagerStateStarting);
    reconnect();
  } else {
    // Relies on the Starting state that create() has set.
    connectToInternal();
  }
}

// Here the parameter named will is the message, not the on/off flag. The will is always on in this
// form, with no security policy, no certificates and protocol level 4.
void KZMQTTSessionManager::connectTo(const std::string& host, int64_t port, bool tls, int64_t keepalive, bool clean,
                                     bool auth, const std::optional<std::string>& user,
                                     const std::optional<std::string>& pass,
                                     const std::optional<std::string>& willTopic, const std::optional<Bytes>& will,
                                     uint8_t willQos, bool willRetainFlag, const std::optional<std::string>& clientId) {
  connectTo(host, port, tls, keepalive, clean, auth, user, pass, true, willTopic, will, willQos, willRetainFlag,
            clientId, nullptr, nullptr, 4);
}

void KZMQTTSessionManager::connectToInternal() {
  // Makes repeated calls harmless: while a connection is being opened or is up, the state is not
  // Starting and nothing happens.
  if (state != KZMQTTSessionManagerStateStarting || !session) return;
  closeRequested_ = false;
  // The state changes before the connect starts, so an event raised inside connectToHost() moves
  // it on from Connecting and is not overwritten afterwards.
  updateState(KZMQTTSessionManagerStateConnecting);
  session->connectToHost(host_, uint32_t(port_), tls_);
}

void KZMQTTSessionManager::disconnect() {
  // Set before close(), so that closing events raised inside that call already count as requested
  // and arm no timer.
  closeRequested_ = true;
  updateState(KZMQTTSessionManagerStateClosing);
  if (session) session->close();
  // A retry still pending would open the connection again after the caller asked for it to end.
  if (reconnectTimer_) {
    reconnectTimer_->invalidate();
    reconnectTimer_.reset();
  }
}

void KZMQTTSessionManager::reconnect() {
  reconnectTimer_.reset();
  updateState(KZMQTTSessionManagerStateStarting);
  // Doubles before connecting, so a failure of this attempt waits longer than the last one.
  // Starting from 1, the waits are 1, 2, 4, 8, 16, 32 and 64, and then stay at 64. connectToLast()
  // and a new session go back to 1.
  if (reconnectTime < 64) reconnectTime *= 2;
  connectToInternal();
}

// Sets the delay back to 1 and connects if the state is Starting. In state Error it opens nothing
// and the timer already armed keeps its time; its reconnect() then doubles the 1 to 2.
void KZMQTTSessionManager::connectToLast() {
  reconnectTime = 1.0;
  connectToInternal();
}

// When not connected, this only starts a connect and does not wait for it: the data goes to the
// session at once in either case. The result is the session's message id, or 0 when there is no
// session.
uint16_t KZMQTTSessionManager::sendData(const Bytes& data, const std::string& topic, uint8_t qos, bool retain) {
  if (state != KZMQTTSessionManagerStateConnected) connectToLast();
  return session ? session->publishData(data, topic, retain, qos) : 0;
}

// Both the end of a connection and the expiry callback come here. Setting the id to 0 makes the
// second call do nothing.
void KZMQTTSessionManager::endHeldBackgroundTask() {
  if (backgroundTask && endBackgroundTask) endBackgroundTask(backgroundTask);
  backgroundTask = 0;
}

void KZMQTTSessionManager::handleEvent(KZMQTTSession& s, int64_t event, const std::optional<platform::Error>& error) {
  if (&s != session.get()) return;  // a replaced session
  // The pending retry is dropped first and the cases below arm a new one where needed, so an error
  // followed by a close leaves one timer, not two.
  if (reconnectTimer_) {
    reconnectTimer_->invalidate();
    reconnectTimer_.reset();
  }
  std::weak_ptr<KZMQTTSessionManager> weak = weak_from_this();
  auto schedule = [&] {
    reconnectTimer_ = platform::Timer::scheduled(
        reconnectTime, false,
        [weak](platform::Timer&) {
          if (auto self = weak.lock()) self->reconnect();
        },
        platform::kDefaultRunLoopMode);
  };
  switch (event) {
    case KZMQTTSessionEventConnected:
      lastErrorCode.reset();
      updateState(KZMQTTSessionManagerStateConnected);
      break;
    case KZMQTTSessionEventConnectionRefused:
    case KZMQTTSessionEventConnectionError:
    case KZMQTTSessionEventProtocolError:
      // The timer and the error are in place before the delegate hears of the state, so a delegate
      // that answers with disconnect() cancels this retry, and one that reads lastErrorCode finds
      // the new value.
      schedule();
      lastErrorCode = error;
      updateState(KZMQTTSessionManagerStateError);
      break;
    case KZMQTTSessionEventConnectionClosed:
    case KZMQTTSessionEventConnectionClosedByBroker: {
      // Both events of one close (2, then 5) count as requested when disconnect() asked for it.
      const bool requested = closeRequested_;
      updateState(KZMQTTSessionManagerStateClosed);
      endHeldBackgroundTask();
      // The state does not rest at Closed: only from Starting can connectToInternal() open the
      // connection again, whether through the timer or connectToLast().
      updateState(KZMQTTSessionManagerStateStarting);
      // A close we did not ask for (a broker restart, a takeover) is reconnected like an error.
      if (!requested) schedule();
      break;
    }
    default: break;
  }
}

void KZMQTTSessionManager::newMessage(KZMQTTSession&, const Bytes& data, const std::string& topic, uint8_t,
                                      bool retained, uint32_t) {
  if (auto d = delegate.lock()) d->handleMessage(data, topic, retained);
}

void KZMQTTSessionManager::messageDelivered(KZMQTTSession&, uint16_t msgID) {
  if (auto d = delegate.lock()) d->messageDelivered(msgID);
}

// Returns a copy made under the lock, so the caller can walk through it while answers from the
// broker replace the original.
KZMQTTSubscriptions KZMQTTSessionManager::effectiveSubscriptions() const {
  std::lock_guard lock(subscriptionLock_);
  return effectiveSubscriptions_;
}

void KZMQTTSessionManager::connectedSessionPresent(KZMQTTSession& s, bool sessionPresent) {
  if (&s != session.get()) return;
  // All three must hold. On the first connection of a new session the flag is still down, so the
  // subscriptions are sent even if the broker reports a stored session. With a clean session they
  // are sent on each connect.
  if (!clean_ && reconnectFlag && sessionPresent) return;  // the broker kept our subscriptions
  auto wanted = internalSubscriptions_;
  {
    // Nothing counts as effective until the broker has answered.
    std::lock_guard lock(subscriptionLock_);
    effectiveSubscriptions_.clear();
  }
  if (!wanted.empty()) {
    KZMQTTTopicQoSList topics(wanted.begin(), wanted.end());
    std::weak_ptr<KZMQTTSessionManager> weak = weak_from_this();
    // The topics are copied into the callback because the granted values carry no names and are
    // matched by position. With topics a and b and granted values 1 and 0, a is recorded with 1
    // and b with 0. After an error the effective list stays empty.
    session->subscribeToTopics(topics, [weak, topics](const std::optional<platform::Error>& error,
                                                      const std::optional<std::vector<int>>& granted) {
      auto self = weak.lock();
      if (!self || error) return;
      std::lock_guard lock(self->subscriptionLock_);
      KZMQTTSubscriptions effective = self->internalSubscriptions_;
      for (size_t i = 0; granted && i < topics.size() && i < granted->size(); ++i)
        effective[topics[i].first] = (*granted)[i];
      self->effectiveSubscriptions_ = effective;
    });
  }
  reconnectFlag = true;
}

// When connected, sends just the difference by topic name: with a and b effective and b and c
// wanted, it unsubscribes a, subscribes c and sends nothing for b.
void KZMQTTSessionManager::setSubscriptions(const KZMQTTSubscriptions& subscriptions) {
  if (state == KZMQTTSessionManagerStateConnected && session) {
    // Works on a copy, so the lock is not held while calling the session, whose callbacks take the
    // same lock.
    const auto current = effectiveSubscriptions();
    std::weak_ptr<KZMQTTSessionManager> weak = weak_from_this();
    for (auto& [topic, qos] : current) {
      if (subscriptions.count(topic)) continue;
      // The effective list is rebuilt from the wanted set as it stands when the answer arrives,
      // less this topic. After an error it is left alone.
      session->unsubscribeTopic(topic, [weak, topic = topic](const std::optional<platform::Error>& error) {
        auto self = weak.lock();
        if (!self || error) return;
        std::lock_guard lock(self->subscriptionLock_);
        auto effective = self->internalSubscriptions_;
        effective.erase(topic);
        self->effectiveSubscriptions_ = effective;
      });
    }
    for (auto& [topic, qos] : subscriptions) {
      if (current.count(topic)) continue;
      session->subscribeToTopic(topic, uint8_t(qos),
                                [weak, topic = topic](const std::optional<platform::Error>& error,
                                                      const std::optional<std::vector<int>>& granted) {
                                  auto self = weak.lock();
                                  if (!self || error) return;
                                  std::lock_guard lock(self->subscriptionLock_);
                                  auto effective = self->internalSubscriptions_;
                                  // One topic was asked for, so the first granted value belongs to
                                  // it and replaces the QoS requested.
                                  if (granted && !granted->empty()) effective[topic] = granted->front();
                                  self->effectiveSubscriptions_ = effective;
                                });
    }
  }
  // Stored even when not connected; connectedSessionPresent() reads it when it next subscribes.
  internalSubscriptions_ = subscriptions;
}

void KZMQTTSessionManager::appWillResignActive() {
  if (shouldConnectInForeground) disconnect();
}

// Asks for background time so that the close begun in appWillResignActive() can finish. The task
// ends when the close is reported or, failing that, when the expiry callback runs.
void KZMQTTSessionManager::appDidEnterBackground() {
  if (!shouldConnectInForeground || !beginBackgroundTask) return;
  std::weak_ptr<KZMQTTSessionManager> weak = weak_from_this();
  backgroundTask = beginBackgroundTask([weak] {
    if (auto self = weak.lock()) self->endHeldBackgroundTask();
  });
}

void KZMQTTSessionManager::appDidBecomeActive() {
  if (shouldConnectInForeground) connectToLast();
}
