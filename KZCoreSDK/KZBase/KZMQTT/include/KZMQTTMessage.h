#pragma once
// One MQTT control packet: type, fixed-header flags, message id and the raw variable part.
// The class operations build every packet the client sends; wireFormat() frames one packet,
// messageFromData() parses one received frame.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Bytes.h"

#include "platform/Export.h"

KZ_API_BEGIN

enum KZMQTTCommandType : uint8_t {
  KZMQTTConnect = 1,
  KZMQTTConnack = 2,
  KZMQTTPublish = 3,
  KZMQTTPuback = 4,
  KZMQTTPubrec = 5,
  KZMQTTPubrel = 6,
  KZMQTTPubcomp = 7,
  KZMQTTSubscribe = 8,
  KZMQTTSuback = 9,
  KZMQTTUnsubscribe = 10,
  KZMQTTUnsuback = 11,
  KZMQTTPingreq = 12,
  KZMQTTPingresp = 13,
  KZMQTTDisconnect = 14,
};

// Topic filters of a SUBSCRIBE in the order the caller lists them.
using KZMQTTTopicQoSList = std::vector<std::pair<std::string, int64_t>>;

class KZMQTTMessage {
 public:
  KZMQTTMessage() = default;
  explicit KZMQTTMessage(uint8_t type) : type(type) {}
  KZMQTTMessage(uint8_t type, platform::Bytes data) : type(type), data(std::move(data)) {}
  KZMQTTMessage(uint8_t type, uint8_t qos, platform::Bytes data) : type(type), qos(qos), data(std::move(data)) {}
  KZMQTTMessage(uint8_t type, uint8_t qos, bool retainFlag, bool dupFlag, platform::Bytes data)
      : type(type), qos(qos), retainFlag(retainFlag), dupFlag(dupFlag), data(std::move(data)) {}

  uint8_t type = 0;
  uint8_t qos = 0;
  bool retainFlag = false;
  bool dupFlag = false;
  uint16_t mid = 0;
  platform::Bytes data;

  static std::shared_ptr<KZMQTTMessage> connectMessage(const std::optional<std::string>& clientId,
                                                       const std::optional<std::string>& userName,
                                                       const std::optional<std::string>& password, int64_t keepAlive,
                                                       bool cleanSession, bool will,
                                                       const std::optional<std::string>& willTopic,
                                                       const std::optional<platform::Bytes>& willMsg, uint8_t willQoS,
                                                       bool willRetain, uint8_t protocolLevel);
  static std::shared_ptr<KZMQTTMessage> pingreqMessage();
  static std::shared_ptr<KZMQTTMessage> disconnectMessage();
  static std::shared_ptr<KZMQTTMessage> subscribeMessage(uint16_t msgId, const KZMQTTTopicQoSList& topics);
  static std::shared_ptr<KZMQTTMessage> unsubscribeMessage(uint16_t msgId, const std::vector<std::string>& topics);
  static std::shared_ptr<KZMQTTMessage> publishMessage(const platform::Bytes& payload,
                                                       const std::optional<std::string>& topic, uint8_t qos,
                                                       uint16_t msgId, bool retainFlag, bool dupFlag);
  static std::shared_ptr<KZMQTTMessage> pubackMessage(uint16_t msgId);
  static std::shared_ptr<KZMQTTMessage> pubrecMessage(uint16_t msgId);
  static std::shared_ptr<KZMQTTMessage> pubrelMessage(uint16_t msgId);
  static std::shared_ptr<KZMQTTMessage> pubcompMessage(uint16_t msgId);

  // The complete frame: first byte, remaining length, variable part.
  platform::Bytes wireFormat() const;
  // Parses one complete frame; nullptr when the frame is not accepted.
  static std::shared_ptr<KZMQTTMessage> messageFromData(const uint8_t* bytes, size_t size);
  static std::shared_ptr<KZMQTTMessage> messageFromData(const platform::Bytes& frame) {
    return messageFromData(frame.data(), frame.size());
  }
};

// Byte-appending helpers of the wire format.
namespace KZMQTTBytes {
void appendByte(platform::Bytes& out, uint8_t byte);
void appendUInt16BigEndian(platform::Bytes& out, uint16_t value);
// UTF-8 with its 16-bit byte count in front; an absent string appends nothing at all.
void appendMQTTString(platform::Bytes& out, const std::optional<std::string>& text);
// The MQTT variable-length integer.
void appendRemainingLength(platform::Bytes& out, size_t length);
}  // namespace KZMQTTBytes

KZ_API_END
