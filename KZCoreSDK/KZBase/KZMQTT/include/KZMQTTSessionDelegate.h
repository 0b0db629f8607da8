#pragma once
// What a session reports. Every operation is optional: the session asks answers() before each
// call, and the default bodies behave as if the operation were not there.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Error.h"

#include "platform/Export.h"

KZ_API_BEGIN

class KZMQTTSession;

enum KZMQTTSessionEvent : int64_t {
  KZMQTTSessionEventConnected = 0,
  KZMQTTSessionEventConnectionRefused = 1,
  KZMQTTSessionEventConnectionClosed = 2,
  KZMQTTSessionEventConnectionError = 3,
  KZMQTTSessionEventProtocolError = 4,
  KZMQTTSessionEventConnectionClosedByBroker = 5,
  KZMQTTSessionEventCreated = 6,        // second channel only
  KZMQTTSessionEventConnecting = 7,     // second channel only
  KZMQTTSessionEventDisconnecting = 8,  // second channel only
};

class KZMQTTSessionDelegate {
 public:
  enum class Op {
    NewMessage,
    NewMessageWithFeedback,
    HandleEvent,
    CustomHandleEvent,
    Connected,
    ConnectedSessionPresent,
    ConnectionRefused,
    ConnectionClosed,
    ConnectionError,
    ProtocolError,
    MessageDelivered,
    SubAckReceived,
    UnsubAckReceived,
    Sending,
    Received,
    IgnoreReceived,
    BufferedQueued,
    Buffered,
  };
  virtual ~KZMQTTSessionDelegate() = default;
  virtual bool answers(Op) const { return true; }

  virtual void newMessage(KZMQTTSession&, const platform::Bytes& /*data*/, const std::string& /*topic*/,
                          uint8_t /*qos*/, bool /*retained*/, uint32_t /*mid*/) {}
  // False leaves a QoS 1 or 2 message unacknowledged.
  virtual bool newMessageWithFeedback(KZMQTTSession&, const platform::Bytes&, const std::string&, uint8_t, bool,
                                      uint32_t) {
    return true;
  }
  virtual void handleEvent(KZMQTTSession&, int64_t /*event*/, const std::optional<platform::Error>&) {}
  virtual void KZCustomhandleEvent(KZMQTTSession&, int64_t /*event*/, const std::optional<platform::Error>&) {}
  virtual void connected(KZMQTTSession&) {}
  virtual void connectedSessionPresent(KZMQTTSession&, bool) {}
  virtual void connectionRefused(KZMQTTSession&, const std::optional<platform::Error>&) {}
  virtual void connectionClosed(KZMQTTSession&) {}
  virtual void connectionError(KZMQTTSession&, const std::optional<platform::Error>&) {}
  virtual void protocolError(KZMQTTSession&, const std::optional<platform::Error>&) {}
  virtual void messageDelivered(KZMQTTSession&, uint16_t /*msgID*/) {}
  virtual void subAckReceived(KZMQTTSession&, uint16_t /*msgID*/, const std::vector<int>& /*grantedQoss*/) {}
  virtual void unsubAckReceived(KZMQTTSession&, uint16_t /*msgID*/) {}
  virtual void sending(KZMQTTSession&, uint8_t /*type*/, uint8_t /*qos*/, bool /*retained*/, bool /*duped*/,
                       uint16_t /*mid*/, const platform::Bytes& /*data*/) {}
  virtual void received(KZMQTTSession&, uint8_t, uint8_t, bool, bool, uint16_t, const platform::Bytes&) {}
  // True drops the packet unhandled.
  virtual bool ignoreReceived(KZMQTTSession&, uint8_t, uint8_t, bool, bool, uint16_t, const platform::Bytes&) {
    return false;
  }
  virtual void buffered(KZMQTTSession&, uint64_t /*queued*/, uint64_t /*flowingIn*/, uint64_t /*flowingOut*/) {}
  virtual void buffered(KZMQTTSession&, uint64_t /*flowingIn*/, uint64_t /*flowingOut*/) {}
};

KZ_API_END
