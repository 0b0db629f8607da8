// The message side of the session: message ids, publish with the send window, the flow
// timer's retransmission, the inbound QoS handshakes, subscribe and unsubscribe.
#include <algorithm>

#include "KZMQTTCFSocketEncoder.h"
#include "KZMQTTSession.h"
#include "platform/Clock.h"
#include "platform/Utf8.h"

using platform::Bytes;
using platform::Error;
using Op = KZMQTTSessionDelegate::Op;

namespace {
// How long a sent flow waits for its answer before it is sent again.
constexpr double kFlowRetryInterval = 20.0;
double now() { return platform::Clock::current().now(); }

std::string topicText(const uint8_t* bytes, size_t length) {
  // Valid UTF-8 is taken as it is; anything else is read as ISO Latin-1.
  std::string_view text(reinterpret_cast<const char*>(bytes), length);
  if (platform::isValidUtf8(text)) return std::string(text);
  std::string latin;
  for (size_t k = 0; k < length; ++k) {
    uint8_t c = bytes[k];
    if (c < 0x80) {
      latin.push_back(char(c));
    } else {
      latin.push_back(char(0xC0 | (c >> 6)));
      latin.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return latin;
}

bool validPublishTopic(const std::string& topic) {
  return !topic.empty() && topic.find_first_of("+#") == std::string::npos;
}
}  // namespace

uint16_t KZMQTTSession::nextMsgId() {
  std::lock_guard lock(idMutex_);
  // Every id held by a stored outgoing flow is skipped; with all 65535 held, the id in use
  // longest-ago is reused after one full turn rather than looping for ever.
  for (int turns = 0; turns < 65536; ++turns) {
    txMsgId_ = uint16_t(txMsgId_ + 1);
    if (txMsgId_ == 0) continue;
    if (!persistence->flowforClientId(clientId_, false, txMsgId_)) return txMsgId_;
  }
  return txMsgId_ ? txMsgId_ : 1;
}

uint16_t KZMQTTSession::publishData(const Bytes& data, const std::string& topic, bool retain, uint8_t qos,
                                    const KZMQTTPublishHandler& handler) {
  auto keep = shared_from_this();
  uint16_t result = 0;
  // A broker closes the connection for these; refuse them here instead.
  if (qos > 2 || !validPublishTopic(topic)) {
    onPublish(handler, KZMQTTSessionError(KZMQTTErrorDroppingOutgoingMessage, "Dropping outgoing Message"));
    return 0;
  }
  if (qos == 1 || qos == 2) {
    uint16_t mid = nextMsgId();
    auto message = KZMQTTMessage::publishMessage(data, topic, qos, mid, retain, false);
    bool sendNow =
        persistence->windowSize(clientId_) <= persistence->maxWindowSize() && status_ == KZMQTTSessionStatusConnected;
    auto flow = persistence->storeMessage(clientId_, topic, data, retain, qos, mid, false, sendNow ? KZMQTTPublish : 0,
                                          sendNow ? now() + kFlowRetryInterval : now());
    if (!flow) {
      onPublish(handler, KZMQTTSessionError(KZMQTTErrorDroppingOutgoingMessage, "Dropping outgoing Message"));
    } else {
      // The flow is on disk before its packet can reach the wire, so a crash in between
      // resends it rather than losing it.
      persistence->sync();
      if (handler)
        publishHandlers_[mid] = handler;
      else
        publishHandlers_.erase(mid);
      if (flow->commandType().value_or(0) == KZMQTTPublish && !encode(message)) {
        flow->setCommandType(0);
        flow->setDeadline(now());
        persistence->sync();
      }
      result = mid;
    }
  } else {
    auto message = KZMQTTMessage::publishMessage(data, topic, qos, 0, retain, false);
    std::optional<Error> error;
    if (!encode(message)) error = KZMQTTSessionError(KZMQTTErrorEncoderNotReady, "Encoder not ready");
    onPublish(handler, error);
  }
  tell();
  return result;
}

bool KZMQTTSession::stillWriting() const {
  auto socket = std::dynamic_pointer_cast<KZMQTTCFSocketTransport>(transport);
  return socket && socket->encoder && socket->encoder->unsentBytes() > 0;
}

void KZMQTTSession::checkTxFlows() {
  if (status_ != KZMQTTSessionStatusConnected) return;
  const double present = now();
  // While a packet is still coming in, the answer a flow waits for may be queued behind it:
  // sending the flow again then only puts a duplicate on the wire (and a QoS 1 duplicate is
  // delivered twice). Its retry waits until the packet has arrived.
  const bool receiving = decoder_ && (decoder_->state == KZMQTTDecoder::ReadingLength ||
                                      decoder_->state == KZMQTTDecoder::ReadingBody || !decoder_->streams.empty());
  // Likewise while earlier bytes are still being written: no answer can come before the packet
  // has left, and a copy sent now would only queue behind it (a large publish on a slow link
  // was sent twice). The retry interval then counts from when the writing was last seen.
  if (stillWriting()) lastSeenWriting_ = present;
  const bool holdResends = receiving || present - lastSeenWriting_ < kFlowRetryInterval;
  auto flows = persistence->allFlowsforClientId(clientId_, false);
  uint64_t inFlight = 0;
  for (auto& f : flows)
    if (f->commandType().value_or(0) != 0) ++inFlight;
  for (auto& flow : flows) {
    if (status_ != KZMQTTSessionStatusConnected) return;  // a failed send may have closed us
    if (!(flow->deadline().value_or(0) < present)) continue;
    if (holdResends && flow->commandType().value_or(0) != 0) continue;
    const uint16_t mid = uint16_t(flow->messageId().value_or(0));
    switch (flow->commandType().value_or(0)) {
      case KZMQTTPubrel:
        if (encode(KZMQTTMessage::pubrelMessage(mid))) {
          flow->setDeadline(now() + kFlowRetryInterval);
          persistence->sync();
        }
        break;
      case KZMQTTPublish:
        if (encode(KZMQTTMessage::publishMessage(flow->data().value_or(Bytes()), flow->topic(),
                                                 uint8_t(flow->qosLevel().value_or(0)), mid,
                                                 flow->retainedFlag().value_or(false), true))) {
          flow->setDeadline(now() + kFlowRetryInterval);
          persistence->sync();
        }
        break;
      case 0:
        if (inFlight <= persistence->maxWindowSize() &&
            encode(KZMQTTMessage::publishMessage(flow->data().value_or(Bytes()), flow->topic(),
                                                 uint8_t(flow->qosLevel().value_or(0)), mid,
                                                 flow->retainedFlag().value_or(false), false))) {
          flow->setCommandType(KZMQTTPublish);
          flow->setDeadline(now() + kFlowRetryInterval);
          ++inFlight;
          persistence->sync();
        }
        break;
      default: break;
    }
  }
}

void KZMQTTSession::tell() {
  // The flows are counted only for a delegate that listens, and where the store keeps them.
  auto plain = delegateIf(Op::Buffered);
  auto queued = delegateIf(Op::BufferedQueued);
  if (!plain && !queued) return;
  const auto incoming = persistence->flowCount(clientId_, true);
  const auto outgoing = persistence->flowCount(clientId_, false);
  if (plain) plain->buffered(*this, incoming, outgoing);
  if (queued) queued->buffered(*this, 0, incoming, outgoing);
}

void KZMQTTSession::deliver(const Bytes& data, const std::string& topic, uint8_t qos, bool retained, uint32_t mid,
                            bool* accepted) {
  if (auto d = delegateIf(Op::NewMessage)) d->newMessage(*this, data, topic, qos, retained, mid);
  bool answer = true;
  if (auto d = delegateIf(Op::NewMessageWithFeedback))
    answer = d->newMessageWithFeedback(*this, data, topic, qos, retained, mid);
  if (auto h = messageHandler()) h(data, topic);
  if (accepted) *accepted = answer;
}

void KZMQTTSession::handlePublish(const KZMQTTMessage& message) {
  const Bytes& body = message.data;
  if (body.size() < 2) return;
  const size_t topicLength = (size_t(body[0]) << 8) | body[1];
  if (body.size() < topicLength + 2) return;
  const std::string topic = topicText(body.data() + 2, topicLength);
  Bytes payload(body.begin() + ptrdiff_t(topicLength + 2), body.end());

  if (message.qos == 0) {
    deliver(payload, topic, 0, message.retainFlag, 0, nullptr);
    return;
  }
  if (payload.size() < 2) return;
  const uint16_t mid = uint16_t((payload[0] << 8) | payload[1]);
  payload.erase(payload.begin(), payload.begin() + 2);
  if (message.qos == 1) {
    bool accepted = true;
    deliver(payload, topic, 1, message.retainFlag, mid, &accepted);
    if (accepted) encode(KZMQTTMessage::pubackMessage(mid));
    return;
  }
  // QoS 2: kept until PUBREL and on disk before PUBREC tells the broker we have it.
  auto flow = persistence->storeMessage(clientId_, topic, payload, message.retainFlag, message.qos, mid, true,
                                        KZMQTTPubrec, now() + kFlowRetryInterval);
  if (!flow) return;
  persistence->sync();
  tell();
  encode(KZMQTTMessage::pubrecMessage(mid));
}

void KZMQTTSession::completePublish(uint16_t mid, const std::optional<Error>& error) {
  if (auto d = delegateIf(Op::MessageDelivered)) d->messageDelivered(*this, mid);
  if (synchronPub_ && synchronPubMid_ == mid) synchronPub_ = false;
  auto it = publishHandlers_.find(mid);
  if (it != publishHandlers_.end()) {
    auto handler = std::move(it->second);
    publishHandlers_.erase(it);
    onPublish(handler, error);
  }
}

void KZMQTTSession::handlePuback(const KZMQTTMessage& message) {
  if (message.data.size() != 2) return;
  auto flow = persistence->flowforClientId(clientId_, false, message.mid);
  if (!flow || flow->commandType().value_or(0) != KZMQTTPublish || flow->qosLevel().value_or(0) != 1) return;
  persistence->deleteFlow(flow);
  persistence->sync();
  tell();
  completePublish(message.mid, std::nullopt);
}

void KZMQTTSession::handlePubrec(const KZMQTTMessage& message) {
  auto flow = persistence->flowforClientId(clientId_, false, message.mid);
  if (flow && flow->commandType().value_or(0) == KZMQTTPublish && flow->qosLevel().value_or(0) == 2) {
    flow->setCommandType(KZMQTTPubrel);
    flow->setTopic(std::nullopt);
    flow->setData(std::nullopt);
    flow->setDeadline(now() + kFlowRetryInterval);
    persistence->sync();
  }
  encode(KZMQTTMessage::pubrelMessage(message.mid));
}

void KZMQTTSession::handlePubrel(const KZMQTTMessage& message) {
  auto flow = persistence->flowforClientId(clientId_, true, message.mid);
  if (!flow) {
    encode(KZMQTTMessage::pubcompMessage(message.mid));
    return;
  }
  bool accepted = true;
  deliver(flow->data().value_or(Bytes()), flow->topic().value_or(""), uint8_t(flow->qosLevel().value_or(2)),
          flow->retainedFlag().value_or(false), message.mid, &accepted);
  if (!accepted) return;
  persistence->deleteFlow(flow);
  persistence->sync();
  tell();
  encode(KZMQTTMessage::pubcompMessage(message.mid));
}

void KZMQTTSession::handlePubcomp(const KZMQTTMessage& message) {
  auto flow = persistence->flowforClientId(clientId_, false, message.mid);
  if (!flow || flow->commandType().value_or(0) != KZMQTTPubrel) return;
  persistence->deleteFlow(flow);
  persistence->sync();
  tell();
  completePublish(message.mid, std::nullopt);
}

void KZMQTTSession::handleSuback(const KZMQTTMessage& message) {
  if (message.data.size() <= 2) return;
  const uint16_t mid = uint16_t((message.data[0] << 8) | message.data[1]);
  std::vector<int> granted(message.data.begin() + 2, message.data.end());
  if (auto d = delegateIf(Op::SubAckReceived)) d->subAckReceived(*this, mid, granted);
  if (synchronSub_ && synchronSubMid_ == mid) synchronSub_ = false;
  auto it = subscribeHandlers_.find(mid);
  if (it != subscribeHandlers_.end()) {
    auto handler = std::move(it->second);
    subscribeHandlers_.erase(it);
    onSubscribe(handler, std::nullopt, granted);
  }
}

void KZMQTTSession::handleUnsuback(const KZMQTTMessage& message) {
  if (auto d = delegateIf(Op::UnsubAckReceived)) d->unsubAckReceived(*this, message.mid);
  if (synchronUnsub_ && synchronUnsubMid_ == message.mid) synchronUnsub_ = false;
  auto it = unsubscribeHandlers_.find(message.mid);
  if (it != unsubscribeHandlers_.end()) {
    auto handler = std::move(it->second);
    unsubscribeHandlers_.erase(it);
    onUnsubscribe(handler, std::nullopt);
  }
}

uint16_t KZMQTTSession::subscribeToTopics(const KZMQTTTopicQoSList& topics, KZMQTTSubscribeHandler handler) {
  // A broker closes the connection for an empty SUBSCRIBE or a QoS above 2: refuse them here.
  bool valid = !topics.empty();
  for (auto& [topic, qos] : topics)
    if (topic.empty() || qos < 0 || qos > 2) valid = false;
  if (!valid) {
    onSubscribe(handler, KZMQTTSessionError(KZMQTTErrorNoResponse, "No response"), std::nullopt);
    return 0;
  }
  uint16_t mid = nextMsgId();
  if (handler)
    subscribeHandlers_[mid] = std::move(handler);
  else
    subscribeHandlers_.erase(mid);
  encode(KZMQTTMessage::subscribeMessage(mid, topics));
  return mid;
}

uint16_t KZMQTTSession::subscribeToTopic(const std::optional<std::string>& topic, uint8_t qos,
                                         KZMQTTSubscribeHandler handler) {
  KZMQTTTopicQoSList topics;
  if (topic) topics.emplace_back(*topic, qos);
  return subscribeToTopics(topics, std::move(handler));
}

uint16_t KZMQTTSession::unsubscribeTopics(const std::vector<std::string>& topics, KZMQTTUnsubscribeHandler handler) {
  if (topics.empty()) {
    onUnsubscribe(handler, KZMQTTSessionError(KZMQTTErrorNoResponse, "No response"));
    return 0;
  }
  uint16_t mid = nextMsgId();
  if (handler)
    unsubscribeHandlers_[mid] = std::move(handler);
  else
    unsubscribeHandlers_.erase(mid);
  encode(KZMQTTMessage::unsubscribeMessage(mid, topics));
  return mid;
}

uint16_t KZMQTTSession::unsubscribeTopic(const std::optional<std::string>& topic, KZMQTTUnsubscribeHandler handler) {
  std::vector<std::string> topics;
  if (topic) topics.push_back(*topic);
  return unsubscribeTopics(topics, std::move(handler));
}
