// Convenience initialisers, connecting from a host and port, fixed-QoS publishing, and the
// blocking operations that step the calling thread's run loop until an operation settles.
#include "KZMQTTSSLSecurityPolicyTransport.h"
#include "KZMQTTSession.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

using platform::Bytes;

// The full initialiser, which the shorter overloads below end in, directly or through one another.
// It gets an object from create() and copies the arguments in one by one, so a new setting must be
// added here and given a value in each short form. No connection is opened; that is left to a
// later connect call.
std::shared_ptr<KZMQTTSession> KZMQTTSession::initWithClientId(
    const std::optional<std::string>& clientId, const std::optional<std::string>& userName,
    const std::optional<std::string>& password, uint16_t keepAlive, bool cleanSession, bool will,
    const std::optional<std::string>& willTopic, const std::optional<Bytes>& willMsg, uint8_t willQoS,
    bool willRetainFlag, uint8_t protocolLevel, platform::RunLoop* runLoop,
    const std::optional<std::string>& runLoopMode, std::shared_ptr<KZMQTTSSLSecurityPolicy> securityPolicy,
    KZMQTTClientCertificates certificates) {
  auto s = create();
  s->setClientId(clientId);
  s->userName = userName;
  s->password = password;
  s->keepAliveInterval = keepAlive;
  s->cleanSessionFlag = cleanSession;
  s->willFlag = will;
  s->willTopic = willTopic;
  s->willMsg = willMsg;
  s->willQoS = willQoS;
  s->willRetainFlag = willRetainFlag;
  s->protocolLevel = protocolLevel;
  s->setRunLoop(runLoop);
  s->setRunLoopMode(runLoopMode);
  s->securityPolicy = std::move(securityPolicy);
  s->setCertificates(std::move(certificates));
  return s;
}

// Sets the defaults that the overloads below repeat for whatever their caller does not pass:
// keep-alive 60, clean session, no will (no topic, no message, QoS 0, not retained), protocol
// level 4, a null run loop and no run loop mode. The security policy and certificates are not
// passed at all, so they come from the default arguments of the declaration.
std::shared_ptr<KZMQTTSession> KZMQTTSession::initWithClientId(const std::optional<std::string>& clientId) {
  return initWithClientId(clientId, {}, {}, 60, true, false, {}, {}, 0, false, 4, nullptr, {});
}
std::shared_ptr<KZMQTTSession> KZMQTTSession::initWithClientId(const std::optional<std::string>& clientId,
                                                               platform::RunLoop* runLoop,
                                                               const std::optional<std::string>& mode) {
  return initWithClientId(clientId, {}, {}, 60, true, false, {}, {}, 0, false, 4, runLoop, mode);
}
std::shared_ptr<KZMQTTSession> KZMQTTSession::initWithClientId(const std::optional<std::string>& clientId,
                                                               const std::optional<std::string>& userName,
                                                               const std::optional<std::string>& password) {
  return initWithClientId(clientId, userName, password, 60, true, false, {}, {}, 0, false, 4, nullptr, {});
}
std::shared_ptr<KZMQTTSession> KZMQTTSession::initWithClientId(const std::optional<std::string>& clientId,
                                                               const std::optional<std::string>& userName,
                                                               const std::optional<std::string>& password,
                                                               uint16_t keepAlive, bool cleanSession) {
  return initWithClientId(clientId, userName, password, keepAlive, cleanSession, false, {}, {}, 0, false, 4, nullptr,
                          {});
}
// Choosing this overload is what turns the will on: the will flag is passed as true whether or not
// willTopic and willMsg hold a value.
std::shared_ptr<KZMQTTSession> KZMQTTSession::initWithClientId(const std::optional<std::string>& clientId,
                                                               const std::optional<std::string>& userName,
                                                               const std::optional<std::string>& password,
                                                               uint16_t keepAlive, bool cleanSession,
                                                               const std::optional<std::string>& willTopic,
                                                               const std::optional<Bytes>& willMsg, uint8_t willQoS,
                                                               bool willRetainFlag) {
  return initWithClientId(clientId, userName, password, keepAlive, cleanSession, true, willTopic, willMsg, willQoS,
                          willRetainFlag, 4, nullptr, {});
}
std::shared_ptr<KZMQTTSession> KZMQTTSession::initWithClientId(const std::optional<std::string>& clientId,
                                                               const std::optional<std::string>& userName,
                                                               const std::optional<std::string>& password,
                                                               platform::RunLoop* runLoop,
                                                               const std::optional<std::string>& mode) {
  return initWithClientId(clientId, userName, password, 60, true, false, {}, {}, 0, false, 4, runLoop, mode);
}
std::shared_ptr<KZMQTTSession> KZMQTTSession::initWithClientId(const std::optional<std::string>& clientId,
                                                               const std::optional<std::string>& userName,
                                                               const std::optional<std::string>& password,
                                                               uint16_t keepAlive, bool cleanSession,
                                                               platform::RunLoop* runLoop,
                                                               const std::optional<std::string>& mode) {
  return initWithClientId(clientId, userName, password, keepAlive, cleanSession, false, {}, {}, 0, false, 4, runLoop,
                          mode);
}
std::shared_ptr<KZMQTTSession> KZMQTTSession::initWithClientId(
    const std::optional<std::string>& clientId, const std::optional<std::string>& userName,
    const std::optional<std::string>& password, uint16_t keepAlive, bool cleanSession,
    const std::optional<std::string>& willTopic, const std::optional<Bytes>& willMsg, uint8_t willQoS,
    bool willRetainFlag, platform::RunLoop* runLoop, const std::optional<std::string>& mode) {
  return initWithClientId(clientId, userName, password, keepAlive, cleanSession, true, willTopic, willMsg, willQoS,
                          willRetainFlag, 4, runLoop, mode);
}
// Builds a session without credentials or will and attaches the ready-made message afterwards,
// because the full initialiser has no parameter for it. The session shares ownership of the
// message.
std::shared_ptr<KZMQTTSession> KZMQTTSession::initWithClientIdKeepAliveConnectMessage(
    const std::optional<std::string>& clientId, uint16_t keepAlive, std::shared_ptr<KZMQTTMessage> message,
    platform::RunLoop* runLoop, const std::optional<std::string>& mode) {
  auto s = initWithClientId(clientId, {}, {}, keepAlive, true, false, {}, {}, 0, false, 4, runLoop, mode);
  s->connectMessage = std::move(message);
  return s;
}

// Builds a new socket transport from the session's settings, swaps it in for the old one and
// starts the connect. The settings are copied at this moment, so changing caFile, voip or the
// certificates on the session afterwards does not alter a transport that is already made.
void KZMQTTSession::connectToHost(const std::string& host, uint32_t port, bool usingSSL, KZMQTTConnectHandler handler) {
  std::shared_ptr<KZMQTTCFSocketTransport> socket;
  // The policy alone decides which transport class is used, whatever usingSSL says. The policy has
  // to be assigned through the derived pointer, before the object is held as a plain socket
  // transport.
  if (securityPolicy) {
    auto policyTransport = std::make_shared<KZMQTTSSLSecurityPolicyTransport>();
    policyTransport->securityPolicy = securityPolicy;
    socket = policyTransport;
  } else {
    socket = std::make_shared<KZMQTTCFSocketTransport>();
  }
  socket->host = host;
  // Keeps the low 16 bits without reporting a loss: 1883 stays 1883, but 65536 becomes 0 and 65537
  // becomes 1.
  socket->port = uint16_t(port & 0xFFFF);
  socket->tls = usingSSL;
  socket->caFile = caFile;
  socket->certificates = certificates_;
  socket->voip = voip;
  socket->runLoop = runLoop_;
  socket->runLoopMode = runLoopMode_;
  // The old transport loses its delegate before it is closed, so what it reports while closing
  // does not reach this session and cannot be mistaken for news of the new connection.
  if (transport) {
    transport->delegate.reset();
    transport->close();
  }
  // The member must be replaced before the next call, which is not handed the socket.
  transport = socket;
  connectWithConnectHandler(std::move(handler));
}

void KZMQTTSession::connectToHost(const std::string& host, uint32_t port, bool usingSSL) {
  connectToHost(host, port, usingSSL, KZMQTTConnectHandler());
}
void KZMQTTSession::connectToHost(const std::string& host, uint32_t port) { connectToHost(host, port, false); }
void KZMQTTSession::connectToHost(const std::string& host, uint32_t port, bool usingSSL,
                                  KZMQTTConnectionHandler connection, KZMQTTMessageHandler message) {
  // Both handlers are installed before the connect starts, so an event raised while connecting
  // already finds them.
  setMessageHandler(std::move(message));
  setConnectionHandler(std::move(connection));
  connectToHost(host, port, usingSSL);
}

void KZMQTTSession::connectToHost(const std::string& host, uint32_t port, KZMQTTConnectionHandler connection,
                                  KZMQTTMessageHandler message) {
  connectToHost(host, port, false, std::move(connection), std::move(message));
}

void KZMQTTSession::subscribeTopic(const std::string& topic) { subscribeToTopic(topic, 1); }
void KZMQTTSession::publishData(const Bytes& data, const std::string& topic) { publishData(data, topic, false, 1); }
// Returns nothing, so the message id from publishData() is dropped. A caller that wants to match a
// later delivery report to this message has to call publishData() itself.
void KZMQTTSession::publishDataAtLeastOnce(const Bytes& data, const std::string& topic, bool retain) {
  publishData(data, topic, retain, 1);
}
// Of the three fixed-QoS forms, this is the one that passes a completion handler on; the QoS 1 and
// QoS 2 forms take none.
void KZMQTTSession::publishDataAtMostOnce(const Bytes& data, const std::string& topic, bool retain,
                                          const KZMQTTPublishHandler& callback) {
  publishData(data, topic, retain, 0, callback);
}
void KZMQTTSession::publishDataExactlyOnce(const Bytes& data, const std::string& topic, bool retain) {
  publishData(data, topic, retain, 2);
}
void KZMQTTSession::publishJson(const nlohmann::json& object, const std::string& topic) {
  std::string text;
  try {
    // dump() without arguments gives compact text with no line breaks or padding, so an object
    // with a = 1 is sent as the 7 bytes {"a":1}.
    text = object.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // not expressible as JSON text (invalid UTF-8): nothing is sent
  }
  publishData(Bytes(text.begin(), text.end()), topic, false, 1);
}

// ---- blocking operations ----

bool KZMQTTSession::waitWhile(const std::atomic<bool>& flag, double timeout) {
  // Shared by the blocking calls below. Each of them sets a flag, starts its operation and then
  // waits here until the flag is cleared or the time is up. The result is true when the flag was
  // cleared.
  auto& clock = platform::Clock::current();
  // Monotonic time is used so that a change of the wall clock neither shortens nor stretches the
  // wait.
  const double start = clock.monotonic();
  auto& loop = platform::RunLoop::current();
  while (flag) {
    // A timeout of 0 means no limit, so the call then returns only once the flag is cleared.
    // Otherwise, with start 100 and timeout 5, a pass at 104.9 goes on and one at 105 stops. A
    // negative timeout stops on the first pass if the flag is still set.
    if (timeout != 0 && !(start + timeout > platform::Clock::current().monotonic())) break;
    // The short slices bring control back to the deadline check even when nothing happens on the
    // loop. A wait can therefore end about 0.1 s after its deadline, or later if a callback runs
    // long.
    loop.runUntil([&] { return !flag; }, 0.1, platform::kDefaultRunLoopMode);
  }
  // The flag is read again instead of remembering that time ran out, so an operation that settled
  // during the last slice still counts as done.
  return !flag;
}

// Starts a connect and blocks until it settles. Callbacks run on this thread meanwhile, so the
// caller must be ready for re-entry.
bool KZMQTTSession::connectAndWaitTimeout(double timeout) {
  // A callback run by the loop may release the last outside reference; this one keeps the session
  // alive until the result has been read. It also means that the session must be owned by a
  // shared_ptr, as shared_from_this() throws otherwise.
  auto keep = shared_from_this();
  // Set before connect(), because an outcome reported inside that call would otherwise be
  // overwritten and the wait would run to its timeout.
  synchronConnect_ = true;
  connect();
  waitWhile(synchronConnect_, timeout);
  // The status decides, not the flag: a cleared flag says that the attempt has ended, not that it
  // succeeded.
  return status_ == KZMQTTSessionStatusConnected;
}

// The same wait as connectAndWaitTimeout(), but over a fresh transport made by connectToHost(),
// which replaces the current one.
bool KZMQTTSession::connectAndWaitToHost(const std::string& host, uint32_t port, bool usingSSL, double timeout) {
  auto keep = shared_from_this();
  synchronConnect_ = true;
  connectToHost(host, port, usingSSL);
  waitWhile(synchronConnect_, timeout);
  return status_ == KZMQTTSessionStatusConnected;
}

// Sends the request and blocks until the flag is cleared. The flag goes up before the request is
// sent, and the message id is stored after it, since the id is known only from the return value.
bool KZMQTTSession::subscribeAndWaitToTopics(const KZMQTTTopicQoSList& topics, double timeout) {
  auto keep = shared_from_this();
  synchronSub_ = true;
  uint16_t mid = subscribeToTopics(topics);
  // Id 0 means that no request is under way, so no answer will come. Clearing the flag here skips
  // the wait, and the check at the end then returns false.
  if (mid == 0) synchronSub_ = false;
  synchronSubMid_ = mid;
  waitWhile(synchronSub_, timeout);
  // True needs three things: the flag was cleared (it is still set after a timeout), a request was
  // really made, and the stored id is still ours. A callback that starts another blocking
  // subscribe during the wait replaces the stored id, and this call then returns false.
  return !synchronSub_ && mid != 0 && synchronSubMid_ == mid;
}

bool KZMQTTSession::subscribeAndWaitToTopic(const std::string& topic, uint8_t qos, double timeout) {
  return subscribeAndWaitToTopics({{topic, qos}}, timeout);
}

// Works like subscribeAndWaitToTopics(), with its own flag and id, so a subscribe and an
// unsubscribe that overlap do not end each other's wait.
bool KZMQTTSession::unsubscribeAndWaitTopics(const std::vector<std::string>& topics, double timeout) {
  auto keep = shared_from_this();
  synchronUnsub_ = true;
  uint16_t mid = unsubscribeTopics(topics);
  if (mid == 0) synchronUnsub_ = false;
  synchronUnsubMid_ = mid;
  waitWhile(synchronUnsub_, timeout);
  return !synchronUnsub_ && mid != 0 && synchronUnsubMid_ == mid;
}

bool KZMQTTSession::unsubscribeAndWaitTopic(const std::string& topic, double timeout) {
  return unsubscribeAndWaitTopics({topic}, timeout);
}

bool KZMQTTSession::publishAndWaitData(const Bytes& data, const std::string& topic, bool retain, uint8_t qos,
                                       double timeout) {
  auto keep = shared_from_this();
  // MQTT has no acknowledgement for QoS 0, so there is nothing to wait for. The true returned here
  // means that the message was handed on, not that it arrived, and the timeout is not used.
  if (qos == 0) {
    publishData(data, topic, retain, 0);
    return true;
  }
  synchronPub_ = true;
  uint16_t mid = publishData(data, topic, retain, qos);
  // Without an id no acknowledgement can follow, so the wait is skipped and the result is false.
  if (mid == 0) synchronPub_ = false;
  synchronPubMid_ = mid;
  waitWhile(synchronPub_, timeout);
  return !synchronPub_ && mid != 0 && synchronPubMid_ == mid;
}

// Closes the session and blocks until the close is reported or the timeout passes. It returns
// nothing, so a caller that must know the outcome has to look at the status.
void KZMQTTSession::closeAndWait(double timeout) {
  auto keep = shared_from_this();
  synchronDisconnect_ = true;
  // Read before close(), which may itself change the status; afterwards the two cases could no
  // longer be told apart.
  const bool connected = status_ == KZMQTTSessionStatusConnected;
  close();
  // A session that was not connected closes at once; nothing more will clear the flag.
  if (!connected) synchronDisconnect_ = false;
  waitWhile(synchronDisconnect_, timeout);
}
