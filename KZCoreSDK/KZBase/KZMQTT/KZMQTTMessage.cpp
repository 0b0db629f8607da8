/*
 * Builds MQTT packets and parses them back. The factory methods put only the part after the fixed
 * header into data; wireFormat then adds the first byte and the length field in front, and
 * messageFromData undoes both. Where a packet has an identifier, it is held twice: as bytes inside
 * data and as mid for quick access. The builders take their arguments as given, while the parser
 * answers null for a frame that breaks one of its checks.
 */
#include "KZMQTTMessage.h"

using platform::Bytes;

namespace KZMQTTBytes {

void appendByte(Bytes& out, uint8_t byte) { out.push_back(byte); }

// High byte first, as MQTT requires: 0x1234 becomes 0x12 0x34.
void appendUInt16BigEndian(Bytes& out, uint16_t value) {
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value & 0xFF));
}

// Absent text writes nothing at all, while empty text writes a count of two zero bytes.
// connectMessage relies on this difference to leave out optional fields.
void appendMQTTString(Bytes& out, const std::optional<std::string>& text) {
  if (!text) return;
  // The count is the low 16 bits of the UTF-8 length, as the builders never validate.
  appendUInt16BigEndian(out, uint16_t(text->size() & 0xFFFF));
  out.insert(out.end(), text->begin(), text->end());
}

void appendRemainingLength(Bytes& out, size_t length) {
  // The body runs at least once, so length 0 still gives one zero byte. For 321, the first digit
  // is 65 with the continuation bit, 0xC1, and the second is 0x02.
  do {
    uint8_t digit = length % 128;
    length /= 128;
    if (length > 0) digit |= 0x80;
    out.push_back(digit);
  } while (length > 0);
}

}  // namespace KZMQTTBytes

using namespace KZMQTTBytes;

std::shared_ptr<KZMQTTMessage> KZMQTTMessage::connectMessage(const std::optional<std::string>& clientId,
                                                             const std::optional<std::string>& userName,
                                                             const std::optional<std::string>& password,
                                                             int64_t keepAlive, bool cleanSession, bool will,
                                                             const std::optional<std::string>& willTopic,
                                                             const std::optional<Bytes>& willMsg, uint8_t willQoS,
                                                             bool willRetain, uint8_t protocolLevel) {
  uint8_t flags = 0;
  if (userName) flags |= 0x80;
  if (password) flags |= 0x40;
  if (willRetain) flags |= 0x20;
  // The will QoS sits in bits 3 and 4. User name, password, a will at QoS 1 and a clean session
  // together give 0x80 + 0x40 + 0x08 + 0x04 + 0x02 = 0xCE.
  flags |= uint8_t((willQoS & 0x03) << 3);
  if (will) flags |= 0x04;
  if (cleanSession) flags |= 0x02;

  Bytes data;
  // The protocol name depends on the level: MQTT 3.1 is level 3 and uses the older name. Level 0
  // sends an empty name, which is still two zero bytes.
  switch (protocolLevel) {
    case 3: appendMQTTString(data, std::string("MQIsdp")); break;
    case 0: appendMQTTString(data, std::string()); break;
    default: appendMQTTString(data, std::string("MQTT")); break;
  }
  appendByte(data, protocolLevel);
  appendByte(data, flags);
  // Only the low 16 bits are sent, so keepAlive must lie between 0 and 65535 to arrive unchanged.
  appendUInt16BigEndian(data, uint16_t(keepAlive & 0xFFFF));
  // The order from here on is fixed by MQTT: client id, will topic, will message, user name,
  // password. The fields carry no tags, so the receiver can tell them apart only by the flags and
  // this order.
  appendMQTTString(data, clientId);
  // Will topic and message go out whenever present; the will argument only sets its flag bit.
  appendMQTTString(data, willTopic);
  if (willMsg) {
    appendUInt16BigEndian(data, uint16_t(willMsg->size() & 0xFFFF));
    data.insert(data.end(), willMsg->begin(), willMsg->end());
  }
  appendMQTTString(data, userName);
  appendMQTTString(data, password);
  return std::make_shared<KZMQTTMessage>(KZMQTTConnect, 0, std::move(data));
}

std::shared_ptr<KZMQTTMessage> KZMQTTMessage::pingreqMessage() {
  return std::make_shared<KZMQTTMessage>(KZMQTTPingreq);
}

std::shared_ptr<KZMQTTMessage> KZMQTTMessage::disconnectMessage() {
  return std::make_shared<KZMQTTMessage>(KZMQTTDisconnect);
}

std::shared_ptr<KZMQTTMessage> KZMQTTMessage::subscribeMessage(uint16_t msgId, const KZMQTTTopicQoSList& topics) {
  Bytes data;
  appendUInt16BigEndian(data, msgId);
  for (auto& [topic, qos] : topics) {
    appendMQTTString(data, topic);
    appendByte(data, uint8_t(qos & 0xFF));
  }
  // QoS 1 is not a delivery choice here: MQTT fixes the low four bits of this packet's first byte
  // at 0010, and wireFormat produces them from QoS 1. The same holds for unsubscribe, and
  // messageFromData refuses both with another QoS.
  auto msg = std::make_shared<KZMQTTMessage>(KZMQTTSubscribe, 1, std::move(data));
  msg->mid = msgId;
  return msg;
}

std::shared_ptr<KZMQTTMessage> KZMQTTMessage::unsubscribeMessage(uint16_t msgId,
                                                                 const std::vector<std::string>& topics) {
  Bytes data;
  appendUInt16BigEndian(data, msgId);
  for (auto& topic : topics) appendMQTTString(data, topic);
  auto msg = std::make_shared<KZMQTTMessage>(KZMQTTUnsubscribe, 1, std::move(data));
  msg->mid = msgId;
  return msg;
}

std::shared_ptr<KZMQTTMessage> KZMQTTMessage::publishMessage(const Bytes& payload,
                                                             const std::optional<std::string>& topic, uint8_t qos,
                                                             uint16_t msgId, bool retainFlag, bool dupFlag) {
  Bytes data;
  // The extra 4 bytes are the topic's count and the identifier.
  data.reserve((topic ? topic->size() : 0) + payload.size() + 4);
  appendMQTTString(data, topic);
  // The identifier follows the id argument, not the QoS.
  if (msgId) appendUInt16BigEndian(data, msgId);
  // The payload has no count of its own; it runs to the end of the frame, so it must come last.
  data.insert(data.end(), payload.begin(), payload.end());
  auto msg = std::make_shared<KZMQTTMessage>(KZMQTTPublish, qos, retainFlag, dupFlag, std::move(data));
  msg->mid = msgId;
  return msg;
}

namespace {
// Builds the acknowledgement packets, whose whole body is the two-byte identifier.
std::shared_ptr<KZMQTTMessage> idOnly(uint8_t type, uint8_t qos, uint16_t msgId) {
  Bytes data;
  appendUInt16BigEndian(data, msgId);
  auto msg = std::make_shared<KZMQTTMessage>(type, qos, std::move(data));
  msg->mid = msgId;
  return msg;
}
}  // namespace

std::shared_ptr<KZMQTTMessage> KZMQTTMessage::pubackMessage(uint16_t msgId) { return idOnly(KZMQTTPuback, 0, msgId); }
std::shared_ptr<KZMQTTMessage> KZMQTTMessage::pubrecMessage(uint16_t msgId) { return idOnly(KZMQTTPubrec, 0, msgId); }
// Passes QoS 1 where its siblings pass 0, because MQTT requires the bits 0010 in the first byte of
// a PUBREL.
std::shared_ptr<KZMQTTMessage> KZMQTTMessage::pubrelMessage(uint16_t msgId) { return idOnly(KZMQTTPubrel, 1, msgId); }
std::shared_ptr<KZMQTTMessage> KZMQTTMessage::pubcompMessage(uint16_t msgId) { return idOnly(KZMQTTPubcomp, 0, msgId); }

Bytes KZMQTTMessage::wireFormat() const {
  Bytes out;
  // At most five bytes are expected ahead of the body: the first byte and up to four length
  // digits.
  out.reserve(data.size() + 5);
  // The type fills the high four bits, then come dup, two QoS bits and retain. A PUBLISH, type 3,
  // with dup, QoS 1 and retain gives 0x30 + 8 + 2 + 1 = 0x3B.
  uint8_t first = uint8_t((type & 0x0F) << 4);
  if (dupFlag) first += 8;
  first += uint8_t((qos * 2) & 6);
  if (retainFlag) first += 1;
  out.push_back(first);
  appendRemainingLength(out, data.size());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Expects exactly one complete frame, such as the decoder delivers, and copies its body, so the
// caller's buffer may go afterwards.
std::shared_ptr<KZMQTTMessage> KZMQTTMessage::messageFromData(const uint8_t* bytes, size_t size) {
  if (!bytes || size < 2) return nullptr;
  const uint8_t first = bytes[0];
  const uint8_t type = first >> 4;
  const uint8_t qos = (first >> 1) & 0x03;
  const bool dup = first & 0x08;
  const bool retain = first & 0x01;

  size_t remaining = 0, multiplier = 1, pos = 1;
  for (;;) {
    if (pos >= size || pos > 4) return nullptr;  // ends inside the field, or a fifth length byte
    uint8_t digit = bytes[pos++];
    // Lowest digit first: 0x80 0x01 gives 0 + 1 * 128 = 128.
    remaining += (digit & 127) * multiplier;
    multiplier *= 128;
    if (!(digit & 0x80)) break;
  }
  if (type == 0 || type == 15) return nullptr;
  // Both a truncated frame and one with bytes left over are refused.
  if (size != pos + remaining) return nullptr;

  switch (type) {
    case KZMQTTPublish:
      // Two QoS bits can spell 3, which MQTT does not define.
      if (qos > 2) return nullptr;
      break;
    case KZMQTTPubrel:
    case KZMQTTSubscribe:
    case KZMQTTUnsubscribe:
      if (qos != 1) return nullptr;
      break;
    default:
      if (qos != 0) return nullptr;
  }

  auto msg = std::make_shared<KZMQTTMessage>(type, qos, retain, dup, Bytes(bytes + pos, bytes + size));
  const Bytes& body = msg->data;

  // The range covers the acknowledgements and the subscribe and unsubscribe pairs, whose body
  // begins with the identifier. A PUBLISH has one only above QoS 0.
  if ((type >= KZMQTTPuback && type <= KZMQTTUnsuback) || (type == KZMQTTPublish && qos > 0)) {
    if (body.size() < 2) return nullptr;
    if (type == KZMQTTPublish) {
      // The identifier follows the topic. For a topic of 3 bytes it is at body[5] and body[6], so
      // the body needs at least 7 bytes.
      size_t topicLength = (size_t(body[0]) << 8) | body[1];
      if (body.size() >= topicLength + 4) msg->mid = uint16_t((body[topicLength + 2] << 8) | body[topicLength + 3]);
    } else {
      msg->mid = uint16_t((body[0] << 8) | body[1]);
    }
  }

  switch (type) {
    case KZMQTTConnack:
    case KZMQTTPuback:
    case KZMQTTPubrec:
    case KZMQTTPubrel:
    case KZMQTTPubcomp:
    case KZMQTTUnsuback:
      if (body.size() != 2) return nullptr;
      break;
    case KZMQTTConnect:
    case KZMQTTSubscribe:
    case KZMQTTSuback:
    case KZMQTTUnsubscribe:
      // For the subscription packets this means the identifier and at least one byte more.
      if (body.size() < 3) return nullptr;
      break;
    case KZMQTTPingreq:
    case KZMQTTPingresp:
    case KZMQTTDisconnect:
      if (body.size() > 2) return nullptr;
      break;
    default: break;
  }
  return msg;
}
