// The session's record, status machine, event channels and connection handshake.
#include "KZMQTTSession.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "KZMQTTCFSocketTransport.h"
#include "KZMQTTCoreDataPersistence.h"
#include "KZMQTTDecoder.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"

using platform::Bytes;
using platform::Error;
using Op = KZMQTTSessionDelegate::Op;

namespace {
// Indexed by the CONNACK return code, with no text for 0, which means accepted. handleConnack()
// folds codes above 5 into 6, so a code of 9 reads the last entry; a new entry needs that fold
// changed too.
const char* const kConnackTexts[] = {
    "",
    "MQTT CONNACK: unacceptable protocol version",
    "MQTT CONNACK: identifier rejected",
    "MQTT CONNACK: server unavailable",
    "MQTT CONNACK: bad user name or password",
    "MQTT CONNACK: not authorized",
    "MQTT CONNACK: reserved for future use",
};

// Runs each completion on a thread that runs nothing else meanwhile, so a completion that
// blocks holds up no other. A thread that has finished one waits a while for the next before
// it ends: starting a thread for every QoS 0 publish cost more than the publish itself.
class CompletionThreads {
 public:
  static void run(std::function<void()> work) {
    // Never destroyed: parked threads may still wait on it while the process exits.
    static auto* threads = new CompletionThreads();
    threads->start(std::move(work));
  }

 private:
  static constexpr auto kIdleLife = std::chrono::seconds(10);

  // Gives the work to a parked thread if one is free, otherwise to a new one. Lowering idle_
  // reserves that thread: with one parked, the first of two quick calls takes idle_ from 1 to 0
  // and the second starts a thread, instead of queueing behind a job that may block.
  void start(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      if (idle_ > 0) {
        --idle_;
        queue_.push_back(std::move(work));
        ready_.notify_one();
        return;
      }
    }
    std::thread([this, work = std::move(work)]() mutable { serve(std::move(work)); }).detach();
  }

  void serve(std::function<void()> work) {
    for (;;) {
      work();
      // Frees what the completion captured before parking, and outside the lock; otherwise a
      // caller's objects could live up to kIdleLife longer.
      work = nullptr;
      std::unique_lock lock(mutex_);
      ++idle_;
      // The predicate is looked at once more on timeout, so work queued at the last moment is
      // still taken. A false result means the queue is empty and this thread is still counted, so
      // it takes itself out.
      if (!ready_.wait_for(lock, kIdleLife, [&] { return !queue_.empty(); })) {
        --idle_;
        return;
      }
      // The producer counted this thread out of the idle ones when it queued the work.
      work = std::move(queue_.front());
      queue_.pop_front();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  // Holds only jobs for which a parked thread has been reserved, so there are never more jobs than
  // threads to take them.
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
};
}  // namespace

KZMQTTSession::KZMQTTSession()
    : persistence(std::make_shared<KZMQTTCoreDataPersistence>()),
      runLoop_(&platform::RunLoop::current()),
      runLoopMode_(platform::kCommonRunLoopModes) {
  setClientId(std::nullopt);
}

// Sessions are made through a shared_ptr because connect() and the closing methods call
// shared_from_this(), which throws when no shared_ptr owns the object.
std::shared_ptr<KZMQTTSession> KZMQTTSession::create() {
  auto session = std::shared_ptr<KZMQTTSession>(new KZMQTTSession());
  // No delegate can be set yet, so nobody hears this; kept for subclasses' sake.
  session->sendEvent(KZMQTTSessionEventCreated, std::nullopt, false, true);
  return session;
}

// Does not go through closeInternal(), whose shared_from_this() would throw during destruction, so
// no event is sent and no waiting handler is called. The delegates are cleared before close() so
// that closing cannot call back into a session being destroyed.
KZMQTTSession::~KZMQTTSession() {
  if (checkDupTimer_) checkDupTimer_->invalidate();
  if (keepAliveTimer_) keepAliveTimer_->invalidate();
  if (connectTimer_) connectTimer_->invalidate();
  if (transport) {
    transport->delegate.reset();
    transport->close();
  }
  if (decoder_) {
    decoder_->delegate.reset();
    decoder_->close();
  }
}

void KZMQTTSession::setClientId(const std::optional<std::string>& clientId) {
  if (clientId) {
    clientId_ = *clientId;
    return;
  }
  // The suffix is the microseconds within the current second: a clock reading of 1000.25 has the
  // fraction 0.25 and gives KZMQTTClient250000. The number has no leading zeros and lies between 0
  // and 1000000.
  double now = platform::Clock::current().now();
  double fraction = now - std::floor(now);
  char text[64];
  std::snprintf(text, sizeof text, "KZMQTTClient%.0f", fraction * 1000000.0);
  clientId_ = text;
}

void KZMQTTSession::setRunLoop(platform::RunLoop* loop) { runLoop_ = loop ? loop : &platform::RunLoop::current(); }

void KZMQTTSession::setRunLoopMode(const std::optional<std::string>& mode) {
  runLoopMode_ = mode ? *mode : std::string(platform::kCommonRunLoopModes);
}

void KZMQTTSession::setCertificates(KZMQTTClientCertificates certificates) {
  certificates_ = std::move(certificates);
  if (auto socket = std::dynamic_pointer_cast<KZMQTTCFSocketTransport>(transport)) socket->certificates = certificates_;
}

void KZMQTTSession::setConnectionHandler(KZMQTTConnectionHandler handler) {
  std::lock_guard lock(handlerMutex_);
  connectionHandler_ = std::move(handler);
}
KZMQTTConnectionHandler KZMQTTSession::connectionHandler() const {
  std::lock_guard lock(handlerMutex_);
  return connectionHandler_;
}
void KZMQTTSession::setMessageHandler(KZMQTTMessageHandler handler) {
  std::lock_guard lock(handlerMutex_);
  messageHandler_ = std::move(handler);
}
KZMQTTMessageHandler KZMQTTSession::messageHandler() const {
  std::lock_guard lock(handlerMutex_);
  return messageHandler_;
}

std::shared_ptr<KZMQTTSessionDelegate> KZMQTTSession::delegateIf(Op op) const {
  auto d = delegate.lock();
  return d && d->answers(op) ? d : nullptr;
}

void KZMQTTSession::setStatus(int64_t status) {
  // The exchange compares and stores in one step, so when two threads set the same new status only
  // one of them posts the notification.
  if (status_.exchange(status) == status) return;
  platform::NotificationCenter::defaultCenter().post(kNotify_MQTTStatusChanged, this, {{"status", status}});
}

// Passes 0 to 5 and maps the rest to -1. The unsigned cast turns a negative event into a huge
// number, so one comparison covers both ends. failure() skips the second channel on -1.
int64_t KZMQTTSession::convertKZMQTTSessionEventToKZCustom(int64_t event) { return uint64_t(event) <= 5 ? event : -1; }

void KZMQTTSession::sendEvent(int64_t event, const std::optional<Error>& error, bool firstChannel, bool secondChannel) {
  if (firstChannel)
    if (auto d = delegateIf(Op::HandleEvent)) d->handleEvent(*this, event, error);
  if (secondChannel)
    if (auto d = delegateIf(Op::CustomHandleEvent)) d->KZCustomhandleEvent(*this, event, error);
}

// ---- completion dispatch: each completion runs on a thread of its own (CompletionThreads) ----

void KZMQTTSession::onConnect(const KZMQTTConnectHandler& handler, const std::optional<Error>& error) {
  if (handler) CompletionThreads::run([handler, error] { handler(error); });
}
void KZMQTTSession::onPublish(const KZMQTTPublishHandler& handler, const std::optional<Error>& error) {
  if (handler) CompletionThreads::run([handler, error] { handler(error); });
}
void KZMQTTSession::onSubscribe(const KZMQTTSubscribeHandler& handler, const std::optional<Error>& error,
                                const std::optional<std::vector<int>>& gQoss) {
  if (handler) CompletionThreads::run([handler, error, gQoss] { handler(error, gQoss); });
}
void KZMQTTSession::onUnsubscribe(const KZMQTTUnsubscribeHandler& handler, const std::optional<Error>& error) {
  if (handler) CompletionThreads::run([handler, error] { handler(error); });
}

// Empties the member before dispatching, so an attempt is answered once although several failure
// paths call this. The explicit null is needed because a moved-from std::function has an
// unspecified value.
void KZMQTTSession::takeConnectHandler(const std::optional<Error>& error) {
  if (!connectHandler) return;
  auto handler = std::move(connectHandler);
  connectHandler = nullptr;
  onConnect(handler, error);
}

// ---- connecting ----

void KZMQTTSession::connect() {
  auto keep = shared_from_this();
  if (password && !userName) {
    // A broker closes the connection for a password without a user name; answer as its
    // refusal would, without sending anything.
    setStatus(KZMQTTSessionStatusConnecting);
    auto error = KZMQTTSessionError(4, kConnackTexts[4]);
    failure(KZMQTTSessionEventConnectionRefused, error);
    if (auto d = delegateIf(Op::ConnectionRefused)) d->connectionRefused(*this, error);
    takeConnectHandler(error);
    return;
  }
  // Without a clean session the stored flows and their publish handlers outlive the connection, so
  // an answer after the reconnect still completes the publish.
  if (cleanSessionFlag) {
    persistence->deleteAllFlowsForClientId(clientId_);
    // Nothing can answer these any more: tell their callers rather than drop them silently.
    auto dropped = KZMQTTSessionError(KZMQTTErrorDroppingOutgoingMessage, "Dropping outgoing Message");
    auto noResponse = KZMQTTSessionError(KZMQTTErrorNoResponse, "No response");
    for (auto& [mid, h] : publishHandlers_) onPublish(h, dropped);
    for (auto& [mid, h] : subscribeHandlers_) onSubscribe(h, noResponse, std::nullopt);
    for (auto& [mid, h] : unsubscribeHandlers_) onUnsubscribe(h, noResponse);
    publishHandlers_.clear();
    subscribeHandlers_.clear();
    unsubscribeHandlers_.clear();
  }
  tell();
  setStatus(KZMQTTSessionStatusConnecting);
  sendEvent(KZMQTTSessionEventConnecting, std::nullopt, false, true);

  if (decoder_) {
    decoder_->delegate.reset();
    decoder_->close();
  }
  decoder_ = std::make_shared<KZMQTTDecoder>();
  decoder_->runLoop = runLoop_;
  decoder_->runLoopMode = runLoopMode_;
  decoder_->delegate = std::static_pointer_cast<KZMQTTDecoderDelegate>(shared_from_this());
  decoder_->open();
  pingOutstanding_ = false;
  // Far enough in the past that checkTxFlows() sees no recent writing: the present time minus this
  // is far above its 20-second limit, so the last connection's traffic holds back no resend.
  lastSeenWriting_ = -1e300;

  if (connectTimer_) connectTimer_->invalidate();
  connectTimer_.reset();
  if (connectTimeout > 0) {
    // The timers capture a weak pointer, so a pending one does not keep the session alive.
    std::weak_ptr<KZMQTTSession> weak = weak_from_this();
    connectTimer_ = platform::Timer::scheduled(
        connectTimeout, false,
        [weak](platform::Timer&) {
          auto self = weak.lock();
          if (self && self->status_ == KZMQTTSessionStatusConnecting)
            self->connectionError(KZMQTTSessionError(KZMQTTErrorNoConnack, "MQTT connect timed out: no CONNACK"));
        },
        runLoopMode_, runLoop_);
  }

  // The delegate is in place before open(), so transportDidOpen() cannot be missed; that callback
  // sends CONNECT, and handleConnack() finishes the attempt. Without a transport nothing is sent
  // and the status stays Connecting until the timeout, if one is set.
  if (transport) {
    transport->delegate = std::static_pointer_cast<KZMQTTTransportDelegate>(shared_from_this());
    transport->open();
  }
}

void KZMQTTSession::connectWithConnectHandler(KZMQTTConnectHandler handler) {
  connectHandler = std::move(handler);
  connect();
}

void KZMQTTSession::transportDidOpen(KZMQTTTransport&) {
  if (connectMessage) {
    encode(connectMessage);
    return;
  }
  encode(KZMQTTMessage::connectMessage(clientId_, userName, password, keepAliveInterval, cleanSessionFlag, willFlag,
                                       willTopic, willMsg, willQoS, willRetainFlag, protocolLevel));
}

void KZMQTTSession::transportDidReceiveMessage(KZMQTTTransport&, const Bytes& data) {
  // Bytes arriving show the link is alive, even while a large packet holds a PINGRESP back
  // behind it: on a busy machine reading 16 MiB can outlast the keep-alive interval.
  if (!data.empty()) pingOutstanding_ = false;
  if (decoder_) decoder_->decodeMessage(data);
}

void KZMQTTSession::transportDidFailWithError(KZMQTTTransport&, const std::optional<Error>& error) {
  connectionError(error);
}

void KZMQTTSession::transportDidClose(KZMQTTTransport&) {
  failure(KZMQTTSessionEventConnectionClosedByBroker, std::nullopt);
}

void KZMQTTSession::decoderHandleEvent(KZMQTTDecoder&, int32_t event, const std::optional<Error>& error) {
  auto keep = shared_from_this();
  switch (event) {
    case KZMQTTDecoderEventProtocolError: protocolError(error); break;
    case KZMQTTDecoderEventConnectionClosed: failure(KZMQTTSessionEventConnectionClosedByBroker, error); break;
    case KZMQTTDecoderEventConnectionError: connectionError(error); break;
    default: break;
  }
  // Needed for the protocol error, since protocolError() leaves the connect handler alone; after
  // the other two cases it has already been taken.
  takeConnectHandler(error);
}

// Returns false when there is no message or transport, or when the transport does not take the
// bytes; publishData() and checkTxFlows() rely on this to keep a flow for later. The delegate
// hears of the packet before the send, so also of one that then fails.
bool KZMQTTSession::encode(const std::shared_ptr<KZMQTTMessage>& message) {
  if (!message) return false;
  if (auto d = delegateIf(Op::Sending))
    d->sending(*this, message->type, message->qos, message->retainFlag, message->dupFlag, message->mid, message->data);
  if (!transport) return false;
  return transport->send(message->wireFormat());
}

// Runs once per keep-alive interval. With 60 seconds, a ping sent at 60 and no bytes by 120 ends
// the connection, so a silent link is noticed one to two intervals after its last bytes.
void KZMQTTSession::keepAlive() {
  // A PINGREQ unanswered for a whole interval means a half-open link: treat it as the
  // connection error it is instead of waiting for the kernel to notice.
  if (pingOutstanding_) {
    connectionError(KZMQTTSessionError(KZMQTTErrorNoConnack, "MQTT keep-alive: no PINGRESP from the broker"));
    return;
  }
  // Set before sending and kept if the send fails, so the next tick reports a ping that never
  // left.
  pingOutstanding_ = true;
  encode(KZMQTTMessage::pingreqMessage());
}

void KZMQTTSession::decoderDidReceiveMessage(KZMQTTDecoder& decoder, const Bytes& frame) {
  auto keep = shared_from_this();
  auto message = KZMQTTMessage::messageFromData(frame);
  if (!message) {
    protocolError(KZMQTTSessionError(KZMQTTErrorIllegalMessage, "MQTT illegal message received"));
    return;
  }
  // Held to the end, callbacks included, so packets are handled one at a time; a slow delegate or
  // message handler delays the next one.
  std::lock_guard lock(inboundMutex_);
  if (&decoder != decoder_.get()) return;  // a late frame of a connection already replaced
  if (auto d = delegateIf(Op::Received))
    d->received(*this, message->type, message->qos, message->retainFlag, message->dupFlag, message->mid, message->data);
  // An ignored packet gets no further handling: a QoS 1 PUBLISH is not acknowledged, and an
  // ignored CONNACK leaves the attempt waiting.
  if (auto d = delegateIf(Op::IgnoreReceived))
    if (d->ignoreReceived(*this, message->type, message->qos, message->retainFlag, message->dupFlag, message->mid,
                          message->data))
      return;

  switch (status_.load()) {
    case KZMQTTSessionStatusConnected:
      pingOutstanding_ = false;  // any packet shows the link is alive
      switch (message->type) {
        case KZMQTTPublish: handlePublish(*message); break;
        case KZMQTTPuback: handlePuback(*message); break;
        case KZMQTTPubrec: handlePubrec(*message); break;
        case KZMQTTPubrel: handlePubrel(*message); break;
        case KZMQTTPubcomp: handlePubcomp(*message); break;
        case KZMQTTSuback: handleSuback(*message); break;
        case KZMQTTUnsuback: handleUnsuback(*message); break;
        default: break;
      }
      break;
    case KZMQTTSessionStatusConnecting:
      if (message->type == KZMQTTConnack) {
        handleConnack(*message);
      } else {
        auto error = KZMQTTSessionError(KZMQTTErrorNoConnack, "MQTT protocol no CONNACK");
        protocolError(error);
        takeConnectHandler(error);
      }
      break;
    default: break;
  }
}

void KZMQTTSession::handleConnack(const KZMQTTMessage& message) {
  if (connectTimer_) connectTimer_->invalidate();
  connectTimer_.reset();
  // The second byte is the return code; a shorter body counts as 0xFF and so as a refusal. The
  // bytes 01 00 mean connected with a session present, 00 05 mean not authorized, and a lone 00
  // ends as error 6.
  const uint8_t code = message.data.size() >= 2 ? message.data[1] : 0xFF;
  if (code == 0) {
    setStatus(KZMQTTSessionStatusConnected);
    sessionPresent_ = message.data[0] & 0x01;
    std::weak_ptr<KZMQTTSession> weak = weak_from_this();
    if (checkDupTimer_) checkDupTimer_->invalidate();
    checkDupTimer_ = platform::Timer::scheduled(
        1.0, true,
        [weak](platform::Timer&) {
          if (auto self = weak.lock()) self->checkTxFlows();
        },
        runLoopMode_, runLoop_);
    // Sends what was stored while offline at once, ahead of anything a connected callback
    // publishes, instead of waiting a second for the first tick. The status has to be Connected by
    // now, or this call does nothing.
    checkTxFlows();
    if (keepAliveTimer_) keepAliveTimer_->invalidate();
    keepAliveTimer_.reset();
    // A keep-alive of 0 switches keep-alive off, as the protocol reads it.
    if (keepAliveInterval > 0)
      keepAliveTimer_ = platform::Timer::scheduled(
          keepAliveInterval, true,
          [weak](platform::Timer&) {
            if (auto self = weak.lock()) self->keepAlive();
          },
          runLoopMode_, runLoop_);
    // These callbacks run on this thread with the status already Connected, so they may publish;
    // the connect handler comes last, on its own thread.
    sendEvent(KZMQTTSessionEventConnected, std::nullopt, true, true);
    if (auto d = delegateIf(Op::Connected)) d->connected(*this);
    if (auto d = delegateIf(Op::ConnectedSessionPresent)) d->connectedSessionPresent(*this, sessionPresent_);
    if (auto h = connectionHandler()) h(KZMQTTSessionEventConnected);
    takeConnectHandler(std::nullopt);
    synchronConnect_ = false;
    return;
  }
  const int64_t errorCode = code > 5 ? 6 : code;
  auto error = KZMQTTSessionError(errorCode, kConnackTexts[errorCode]);
  failure(KZMQTTSessionEventConnectionRefused, error);
  if (auto d = delegateIf(Op::ConnectionRefused)) d->connectionRefused(*this, error);
  takeConnectHandler(error);
  synchronConnect_ = false;
}

// ---- closing and failing ----

void KZMQTTSession::close() { closeWithDisconnectHandler(nullptr); }

// When connected, this only sends DISCONNECT; the handler waits until closeInternal() runs, for
// example when the transport reports its close. In other statuses the teardown happens before this
// returns. A second call while disconnecting therefore closes at once, with its own handler in
// place of the first.
void KZMQTTSession::closeWithDisconnectHandler(KZMQTTDisconnectHandler handler) {
  auto keep = shared_from_this();
  disconnectHandler_ = std::move(handler);
  if (status_ == KZMQTTSessionStatusConnected) {
    setStatus(KZMQTTSessionStatusDisconnecting);
    sendEvent(KZMQTTSessionEventDisconnecting, std::nullopt, false, true);
    encode(KZMQTTMessage::disconnectMessage());
  } else {
    closeInternal();
  }
}

void KZMQTTSession::disconnect() {
  setStatus(KZMQTTSessionStatusDisconnecting);
  sendEvent(KZMQTTSessionEventDisconnecting, std::nullopt, false, true);
  encode(KZMQTTMessage::disconnectMessage());
}

// The teardown shared by close() and failure(). It can run twice, because timers and handlers are
// emptied as they are used, but the closed event then goes out again.
void KZMQTTSession::closeInternal() {
  auto keep = shared_from_this();
  if (checkDupTimer_) checkDupTimer_->invalidate();
  checkDupTimer_.reset();
  if (keepAliveTimer_) keepAliveTimer_->invalidate();
  keepAliveTimer_.reset();
  if (connectTimer_) connectTimer_->invalidate();
  connectTimer_.reset();
  if (transport) {
    transport->close();
    transport->delegate.reset();
  }
  if (decoder_) {
    decoder_->close();
    decoder_->delegate.reset();
  }
  setStatus(KZMQTTSessionStatusClosed);
  sendEvent(KZMQTTSessionEventConnectionClosed, std::nullopt, true, true);
  if (auto d = delegateIf(Op::ConnectionClosed)) d->connectionClosed(*this);

  auto noResponse = KZMQTTSessionError(KZMQTTErrorNoResponse, "No response");
  // These handlers run right here, not on a completion thread, so the map is moved out first: one
  // that subscribes again adds to the emptied member without disturbing the loop. Publish handlers
  // are kept, because their flows stay stored and can complete after a reconnect.
  auto subs = std::move(subscribeHandlers_);
  subscribeHandlers_.clear();
  for (auto& [mid, h] : subs)
    if (h) h(noResponse, std::nullopt);
  auto unsubs = std::move(unsubscribeHandlers_);
  unsubscribeHandlers_.clear();
  for (auto& [mid, h] : unsubs)
    if (h) h(noResponse);
  if (disconnectHandler_) {
    auto h = std::move(disconnectHandler_);
    disconnectHandler_ = nullptr;
    h(std::nullopt);
  }
  tell();
  synchronPub_ = synchronSub_ = synchronUnsub_ = false;
  synchronPubMid_ = synchronSubMid_ = synchronUnsubMid_ = 0;
}

// Error is set first and closeInternal() then sets Closed, so observers see both but the session
// rests in Closed. Listeners likewise get the closed event first and the reason after it. Apart
// from a close by the broker, a waiting connect handler is left to the caller.
void KZMQTTSession::failure(int64_t event, const std::optional<Error>& error) {
  auto keep = shared_from_this();
  setStatus(KZMQTTSessionStatusError);
  closeInternal();
  sendEvent(event, error, true, convertKZMQTTSessionEventToKZCustom(event) >= 0);
  if (auto h = connectionHandler()) h(event);
  if (event == KZMQTTSessionEventConnectionClosedByBroker && connectHandler)
    takeConnectHandler(
        KZMQTTSessionError(KZMQTTErrorClosedWithoutConnack, "Server has closed connection without connack."));
  synchronConnect_ = synchronDisconnect_ = synchronSub_ = synchronUnsub_ = synchronPub_ = false;
  synchronPubMid_ = synchronSubMid_ = synchronUnsubMid_ = 0;
}

void KZMQTTSession::connectionError(const std::optional<Error>& error) {
  failure(KZMQTTSessionEventConnectionError, error);
  if (auto d = delegateIf(Op::ConnectionError)) d->connectionError(*this, error);
  takeConnectHandler(error);
}

// Leaves the connect handler alone, unlike connectionError(); decoderHandleEvent() and the
// missing-CONNACK branch answer it afterwards.
void KZMQTTSession::protocolError(const std::optional<Error>& error) {
  failure(KZMQTTSessionEventProtocolError, error);
  if (auto d = delegateIf(Op::ProtocolError)) d->protocolError(*this, error);
}
