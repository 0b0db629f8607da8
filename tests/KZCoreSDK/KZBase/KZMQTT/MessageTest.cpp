// The wire codec: the exact bytes of every packet and what the frame parser accepts.
#include <gtest/gtest.h>

#include "KZMQTTMessage.h"
#include "platform/Bytes.h"

using platform::Bytes;

namespace {

// Turns spaced hex text into bytes. Spaces may stand only between whole bytes, a single digit left
// at the end is ignored, and text that is not hex makes std::stoi throw.
Bytes hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// One builder call with its expected frame, written as hex text in which spaces set the fields
// apart.
struct PacketCase {
  const char* name;
  std::shared_ptr<KZMQTTMessage> packet;
  const char* wire;
};

TEST(MQTTMessage, EveryBuilderWritesItsExactBytes) {
  // In the CONNECT rows the flags byte is the sum of its options: C2 is user 80 + password 40 +
  // clean session 02, and 28 is will retain 20 + will QoS 1 08. The will flag 04 follows its own
  // argument, so a topic and message can be written without it. In the PUBLISH rows 3B is type 30
  // + DUP 08 + QoS 1 02 + RETAIN 01. At QoS 0 an id of 0 is left out, but 7 is written. Values too
  // wide for their field keep the low bits: keep-alive 0x1000A becomes 000A.
  const PacketCase cases[] = {
      {"connect 3.1.1 user+password clean",
       KZMQTTMessage::connectMessage("c", "u", "p", 60, true, false, std::nullopt, std::nullopt, 0, false, 4),
       "10 13 0004 4D515454 04 C2 003C 0001 63 0001 75 0001 70"},
      {"connect level 3", KZMQTTMessage::connectMessage("c", {}, {}, 10, false, false, {}, {}, 0, false, 3),
       "10 0F 0006 4D5149736470 03 00 000A 0001 63"},
      {"connect level 0", KZMQTTMessage::connectMessage("c", {}, {}, 10, false, false, {}, {}, 0, false, 0),
       "10 09 0000 00 00 000A 0001 63"},
      {"connect level 5", KZMQTTMessage::connectMessage({}, {}, {}, 0, false, false, {}, {}, 0, false, 5),
       "10 0A 0004 4D515454 05 00 0000"},
      {"connect password without user",
       KZMQTTMessage::connectMessage("c", {}, "p", 1, false, false, {}, {}, 0, false, 4),
       "10 10 0004 4D515454 04 40 0001 0001 63 0001 70"},
      {"connect will topic without will flag",
       KZMQTTMessage::connectMessage("c", {}, {}, 1, false, false, "w", Bytes{0x41}, 1, true, 4),
       "10 13 0004 4D515454 04 28 0001 0001 63 0001 77 0001 41"},
      {"connect will flag, QoS 2, keep-alive above 16 bits",
       KZMQTTMessage::connectMessage("c", {}, {}, 0x1000A, true, true, "w", Bytes{}, 2, false, 4),
       "10 12 0004 4D515454 04 16 000A 0001 63 0001 77 0000"},
      {"pingreq", KZMQTTMessage::pingreqMessage(), "C0 00"},
      {"disconnect", KZMQTTMessage::disconnectMessage(), "E0 00"},
      {"subscribe two in order", KZMQTTMessage::subscribeMessage(10, {{"b", 1}, {"a", 0x102}}),
       "82 0A 000A 0001 62 01 0001 61 02"},
      {"subscribe empty", KZMQTTMessage::subscribeMessage(3, {}), "82 02 0003"},
      {"unsubscribe", KZMQTTMessage::unsubscribeMessage(0x0102, {"x", "yz"}), "A2 09 0102 0001 78 0002 797A"},
      {"publish qos0 id0", KZMQTTMessage::publishMessage(Bytes{1, 2}, "t", 0, 0, false, false), "30 05 0001 74 0102"},
      {"publish qos0 id7", KZMQTTMessage::publishMessage(Bytes{1}, "t", 0, 7, false, false), "30 06 0001 74 0007 01"},
      {"publish qos1 retain dup", KZMQTTMessage::publishMessage(Bytes{}, "a/b", 1, 5, true, true),
       "3B 07 0003 612F62 0005"},
      {"publish qos3 masked", KZMQTTMessage::publishMessage(Bytes{}, "t", 3, 1, false, false), "36 05 0001 74 0001"},
      {"puback", KZMQTTMessage::pubackMessage(0x1234), "40 02 1234"},
      {"pubrec", KZMQTTMessage::pubrecMessage(1), "50 02 0001"},
      {"pubrel", KZMQTTMessage::pubrelMessage(2), "62 02 0002"},
      {"pubcomp", KZMQTTMessage::pubcompMessage(65535), "70 02 FFFF"},
  };
  // Both sides are compared as hex text, so a failure prints readable frames next to the case
  // name.
  for (auto& c : cases)
    EXPECT_EQ(platform::hexString(c.packet->wireFormat()), platform::hexString(hex(c.wire))) << c.name;
}

TEST(MQTTMessage, RemainingLengthBoundaries) {
  // The smallest and largest body for each width of the length field, one to four bytes. 16383 is
  // 127 + 127 * 128, hence FF 7F, and one more needs a third byte: 80 80 01.
  const std::pair<size_t, const char*> cases[] = {
      {0, "00"},         {127, "7F"},         {128, "8001"},         {16383, "FF7F"},
      {16384, "808001"}, {2097151, "FFFF7F"}, {2097152, "80808001"}, {268435455, "FFFFFF7F"},
  };
  for (auto& [size, field] : cases) {
    // The body is handed over raw, with no topic or id added, so its size is exactly the number
    // the length field must announce.
    KZMQTTMessage m(KZMQTTPublish, 0, Bytes(size, 0xAB));
    Bytes wire = m.wireFormat();
    Bytes expected = hex(field);
    ASSERT_EQ(wire.size(), 1 + expected.size() + size) << size;
    EXPECT_EQ(Bytes(wire.begin() + 1, wire.begin() + 1 + ptrdiff_t(expected.size())), expected) << size;
    // The largest body, just under 256 MiB, is only encoded and not parsed back.
    if (size <= 2097152) {
      auto parsed = KZMQTTMessage::messageFromData(wire);
      ASSERT_TRUE(parsed) << size;
      EXPECT_EQ(parsed->data.size(), size);
    }
  }
}

TEST(MQTTMessage, ParserAcceptanceTable) {
  // The announced length must match the data exactly, so the parser takes one whole frame per
  // call. For the acknowledgements the QoS bits decide, not the whole flag nibble: 49 passes as
  // PUBACK with DUP and RETAIN because its QoS is 0, while 42 fails with QoS 1. PUBREL is the
  // reverse and needs QoS 1, so 62 passes and 60 fails.
  const std::pair<const char*, bool> cases[] = {
      {"D0", false},                     // one byte
      {"40 02 0001 00", false},          // one byte longer than announced
      {"40 02 00", false},               // one byte shorter
      {"36 05 0001 74 0001", false},     // PUBLISH QoS 3
      {"42 02 0001", false},             // PUBACK QoS 1
      {"80 06 0001 0001 61 00", false},  // SUBSCRIBE QoS 0
      {"20 03 000000", false},           // CONNACK of 3 bytes
      {"32 01 00", false},               // PUBLISH QoS 1 with a 1-byte variable part
      {"00 00", false},                  // type 0
      {"F0 00", false},                  // type 15
      {"30 80 80 80 80 01", false},      // five length bytes
      {"30 80", false},                  // ends inside the length field
      {"D0 01 00", true},                // PINGRESP with one byte
      {"D0 02 0000", true},              // ... and two
      {"D0 03 000000", false},           // ... but not three
      {"49 02 0001", true},              // PUBACK with DUP and RETAIN set
      {"20 02 0100", true},              // CONNACK
      {"30 00", true},                   // empty QoS 0 PUBLISH
      {"90 03 0001 00", true},           // SUBACK
      {"90 02 0001", false},             // SUBACK without a granted QoS
      {"62 02 0001", true},              // PUBREL
      {"60 02 0001", false},             // PUBREL at QoS 0
  };
  // The parser reports a refused frame by returning null.
  for (auto& [frame, accepted] : cases)
    EXPECT_EQ(KZMQTTMessage::messageFromData(hex(frame)) != nullptr, accepted) << frame;
}

TEST(MQTTMessage, ParsedFieldsAndMessageIds) {
  // The body is 2 + 3 + 2 + 1 = 8 bytes: topic count, topic, id and payload. The id is found
  // behind the topic, at offset 5.
  auto publish = KZMQTTMessage::messageFromData(hex("32 08 0003 612F62 0005 FF"));
  ASSERT_TRUE(publish);
  EXPECT_EQ(publish->mid, 5);
  EXPECT_EQ(publish->qos, 1);
  // data keeps the whole variable part, topic and id included, not just the payload FF.
  EXPECT_EQ(publish->data, hex("0003 612F62 0005 FF"));

  // 49 is type 40 + DUP 08 + RETAIN 01. A PUBACK has no topic, so its id is the first two bytes,
  // high byte first.
  auto puback = KZMQTTMessage::messageFromData(hex("49 02 1234"));
  ASSERT_TRUE(puback);
  EXPECT_TRUE(puback->dupFlag);
  EXPECT_TRUE(puback->retainFlag);
  EXPECT_EQ(puback->mid, 0x1234);

  // The id of a PUBLISH whose topic runs to the end of the body is 0.
  auto shortPublish = KZMQTTMessage::messageFromData(hex("32 05 0003 612F62"));
  ASSERT_TRUE(shortPublish);
  EXPECT_EQ(shortPublish->mid, 0);

  // A topic count larger than the body must not read past it.
  auto liar = KZMQTTMessage::messageFromData(hex("34 03 FFFF 00"));
  ASSERT_TRUE(liar);
  EXPECT_EQ(liar->mid, 0);
}

TEST(MQTTMessage, AppendHelpers) {
  Bytes out;
  // An absent string adds nothing, not even a zero count.
  KZMQTTBytes::appendMQTTString(out, std::nullopt);
  EXPECT_TRUE(out.empty());
  // The count is in bytes, not characters: this single character takes three bytes in UTF-8.
  KZMQTTBytes::appendMQTTString(out, std::string("\xE4\xB8\xAD"));
  EXPECT_EQ(out, hex("0003 E4B8AD"));
  out.clear();
  // The count field holds 16 bits: 65537 is 0x10001, so the prefix reads 00 01.
  KZMQTTBytes::appendMQTTString(out, std::string(65537, 'x'));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
}

}  // namespace
