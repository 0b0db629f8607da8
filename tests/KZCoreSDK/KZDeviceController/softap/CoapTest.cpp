/*
 * Checks the CoAP message functions byte by byte: header and token setters, options, payload,
 * validation, and the scan request built from them. Most tests build a message in a Pdu buffer of
 * known capacity and compare its bytes with a hand-written form, then read values back through the
 * getters. The setters edit the message in place, so a change to the token or an option can move
 * or re-encode what follows it, and coap_init_pdu has to run first to write the header. The
 * malformed-message test goes the other way and feeds raw bytes straight to the readers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KZCoap.h"
#include "KZDevFind.h"
#include "SimCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A message in a buffer of the given capacity.
struct Pdu {
  // The buffer starts as 0xEE, so a byte that a setter should have written but did not shows up in
  // a comparison. The pdu member points into storage, so a copied Pdu would still refer to the
  // buffer of the original; pass it by reference.
  explicit Pdu(size_t capacity = 512, Bytes content = {}) : storage(capacity, 0xEE) {
    if (!content.empty()) std::memcpy(storage.data(), content.data(), std::min(capacity, content.size()));
    pdu = coap_pdu{storage.data(), content.size(), capacity};
  }
  // Returns only the part in use, as pdu.length says, not the whole capacity. The length must not
  // exceed the capacity, or the end iterator would lie outside the storage.
  Bytes bytes() const { return Bytes(storage.begin(), storage.begin() + long(pdu.length)); }
  Bytes storage;
  coap_pdu pdu;
};

// The calls below pass data() of a temporary that dies at the end of the statement. This works
// because the message functions copy the bytes into the message, which the later reads rely on.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Coap, InitAndHeaderSetters) {
  // One byte less than the four-byte header.
  Pdu small(3);
  EXPECT_EQ(coap_init_pdu(&small.pdu), COAP_ERR_CAPACITY);

  Pdu m;
  ASSERT_EQ(coap_init_pdu(&m.pdu), COAP_OK);
  // 0x70 is 01 11 0000 in bits: version 1, type 3, token length 0. Setting type 0 and a two-byte
  // token below turns it into 01 00 0010, which is 0x42. The token goes out low byte first, so
  // 0xBBAA becomes AA BB, while the message id is high byte first.
  EXPECT_EQ(m.bytes(), (Bytes{0x70, 0, 0, 0}));
  coap_set_version(&m.pdu, 1);
  coap_set_type(&m.pdu, 0);
  coap_set_code(&m.pdu, 1);
  coap_set_mid(&m.pdu, 1);
  ASSERT_EQ(coap_set_token(&m.pdu, 0xBBAA, 2), COAP_OK);
  EXPECT_EQ(m.bytes(), (Bytes{0x42, 0x01, 0x00, 0x01, 0xAA, 0xBB}));
  EXPECT_EQ(coap_get_token(&m.pdu), 0xBBAAu);
}

TEST(Coap, TokenLimitsAndReplacementMovesTheRest) {
  Pdu m;
  coap_init_pdu(&m.pdu);
  // Eight bytes is the longest token, so 9 is malformed however much room there is. The tight
  // buffer fails for the other reason: 4 header bytes plus 2 token bytes need 6, and it has 5.
  EXPECT_EQ(coap_set_token(&m.pdu, 1, 9), COAP_ERR_MALFORMED);
  Pdu tight(5);
  coap_init_pdu(&tight.pdu);
  EXPECT_EQ(coap_set_token(&tight.pdu, 1, 2), COAP_ERR_CAPACITY);

  coap_set_token(&m.pdu, 0x0102, 2);
  coap_add_option(&m.pdu, 11, text("ab").data(), 2);
  coap_set_payload(&m.pdu, text("xyz").data(), 3);
  // Growing the token from 2 to 8 bytes must move the seven bytes behind it (option, marker and
  // payload) up by 6 without changing them. Length 0 then removes the token and moves them down by
  // 8.
  ASSERT_EQ(coap_set_token(&m.pdu, 0x0807060504030201ull, 8), COAP_OK);
  EXPECT_EQ(m.bytes(), (Bytes{0x78, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0xB2, 'a', 'b', 0xFF, 'x', 'y', 'z'}));
  ASSERT_EQ(coap_set_token(&m.pdu, 0, 0), COAP_OK);
  EXPECT_EQ(m.bytes(), (Bytes{0x70, 0, 0, 0, 0xB2, 'a', 'b', 0xFF, 'x', 'y', 'z'}));
}

TEST(Coap, OptionsAreKeptInNumberOrderWithRebasedDeltas) {
  Pdu m;
  coap_init_pdu(&m.pdu);
  ASSERT_EQ(coap_add_option(&m.pdu, 15, text("b").data(), 1), COAP_OK);
  // On its own, option 15 needs delta 15, written as nibble 13 plus an extension byte of 2. With
  // 11 placed in front its delta is 4, so its header must shrink to the single byte 0x41.
  ASSERT_EQ(coap_add_option(&m.pdu, 11, text("Scan").data(), 4), COAP_OK);
  EXPECT_EQ(m.bytes(), (Bytes{0x70, 0, 0, 0, 0xB4, 'S', 'c', 'a', 'n', 0x41, 'b'}));
  // Equal numbers keep their order; 300 after 15 takes a two-byte delta extension.
  ASSERT_EQ(coap_add_option(&m.pdu, 11, text("x").data(), 1), COAP_OK);
  ASSERT_EQ(coap_add_option(&m.pdu, 300, nullptr, 0), COAP_OK);
  // The delta is 300 - 15 = 285, and the two-byte extension stores 285 - 269 = 16, which is the
  // 0x14 - 4 at the end.
  const Bytes expected{0x70, 0, 0, 0, 0xB4, 'S', 'c', 'a', 'n', 0x01, 'x', 0x41, 'b', 0xE0, 0x00, 0x14 - 4};
  EXPECT_EQ(m.bytes(), expected);

  coap_option first = coap_get_option(&m.pdu, nullptr);
  EXPECT_EQ(first.number, 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.value), first.length), "Scan");
  // The last argument is a zero-based index among options with the same number. A missing number,
  // or an index past the last one, gives an option with number 0.
  coap_option second = coap_get_option_by_num(&m.pdu, 11, 1);
  EXPECT_EQ(second.number, 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.value), second.length), "x");
  EXPECT_EQ(coap_get_option_by_num(&m.pdu, 300, 0).number, 300);
  EXPECT_EQ(coap_get_option_by_num(&m.pdu, 12, 0).number, 0);
  EXPECT_EQ(coap_get_option_by_num(&m.pdu, 11, 2).number, 0);
}

TEST(Coap, InsertingBeforeAnOptionShortensItsHeader) {
  Pdu m;
  coap_init_pdu(&m.pdu);
  coap_add_option(&m.pdu, 300, text("v").data(), 1);  // delta 300: nibble 14 + 2 bytes
  // Before this call the header of 300 takes three bytes, 0xE1 0x00 0x1F, as 300 - 269 = 31.
  // Afterwards it takes one, so the value 'v' has to move as well as the header.
  ASSERT_EQ(coap_add_option(&m.pdu, 290, nullptr, 0), COAP_OK);
  // 290 takes delta 290 (14, 0x00 0x15); 300 now only needs delta 10 in its first byte.
  EXPECT_EQ(m.bytes(), (Bytes{0x70, 0, 0, 0, 0xE0, 0x00, 0x15, 0xA1, 'v'}));
  EXPECT_EQ(coap_validate_pkt(&m.pdu), COAP_OK);
}

TEST(Coap, OptionHeaderLengths) {
  // Each half of the first byte holds a value up to 12 directly. Nibble 13 means one more byte
  // holding the value minus 13, so 268 gives 0xFF; nibble 14 means two more bytes holding the
  // value minus 269, so 65535 gives 0xFEF2. The delta extension comes before the length extension,
  // and the longest header is 5 bytes, the size of area.
  struct Case {
    uint16_t delta, length;
    Bytes header;
  } cases[] = {
      {11, 4, {0xB4}},         {289, 0, {0xE0, 0x00, 0x14}},
      {0, 13, {0x0D, 0x00}},   {0, 269, {0x0E, 0x00, 0x00}},
      {268, 12, {0xDC, 0xFF}}, {65535, 65535, {0xEE, 0xFE, 0xF2, 0xFE, 0xF2}},
  };
  for (const auto& c : cases) {
    uint8_t area[5];
    EXPECT_EQ(coap_compute_option_header_len(c.delta, c.length), int(c.header.size()));
    ASSERT_EQ(coap_build_option_header(area, sizeof area, c.delta, c.length), int(c.header.size()));
    EXPECT_EQ(Bytes(area, area + c.header.size()), c.header);
    // One byte less than needed must be refused, not cut short.
    EXPECT_EQ(coap_build_option_header(area, c.header.size() - 1, c.delta, c.length), COAP_ERR_CAPACITY);
  }
  // A value of 13 and one of 269 bytes round-trip through the message.
  Pdu m(1024);
  coap_init_pdu(&m.pdu);
  Bytes v13(13, 'a'), v269(269, 'b');
  coap_add_option(&m.pdu, 1, v13.data(), 13);
  coap_add_option(&m.pdu, 2, v269.data(), 269);
  // Delta 1 in the high half, and length nibble 13 for the 13-byte value in the low half.
  EXPECT_EQ(m.storage[4], 0x1D);
  EXPECT_EQ(coap_get_option_by_num(&m.pdu, 2, 0).length, 269u);
}

TEST(Coap, PayloadIsSetReplacedAndRemoved) {
  Pdu m;
  coap_init_pdu(&m.pdu);
  coap_add_option(&m.pdu, 11, text("Scan").data(), 4);
  const uint64_t options = m.pdu.length;
  EXPECT_EQ(coap_get_payload(&m.pdu).value, nullptr);
  ASSERT_EQ(coap_set_payload(&m.pdu, text("0123456789").data(), 10), COAP_OK);
  // The 0xFF marker counts too: 10 payload bytes add 11. Setting a payload again replaces the old
  // one, so the length falls to options + 4 instead of growing.
  EXPECT_EQ(m.pdu.length, options + 11);
  ASSERT_EQ(coap_set_payload(&m.pdu, text("abc").data(), 3), COAP_OK);
  EXPECT_EQ(m.pdu.length, options + 4);
  const coap_payload p = coap_get_payload(&m.pdu);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.value), p.length), "abc");
  // The marker view of coap_get_option points at the payload.
  coap_option o = coap_get_option(&m.pdu, nullptr);
  o = coap_get_option(&m.pdu, &o);
  // Number 0 is also what a missing option gives, so a loop that ends on number 0 stops here; the
  // value and length still describe the payload.
  EXPECT_EQ(o.number, 0);
  EXPECT_EQ(o.length, 3u);
  ASSERT_EQ(coap_set_payload(&m.pdu, nullptr, 0), COAP_OK);
  EXPECT_EQ(m.pdu.length, options);

  Pdu tight(8);
  coap_init_pdu(&tight.pdu);
  EXPECT_EQ(coap_set_payload(&tight.pdu, text("abcd").data(), 4), COAP_ERR_CAPACITY);
  // The payload needs 4 + 1 + 4 = 9 bytes and there are 8. A refused call must leave the length as
  // it was, without a lone marker at the end.
  EXPECT_EQ(tight.pdu.length, 4u);
}

// Received messages: every reader stays within the message, whatever it claims.
TEST(Coap, MalformedMessagesAreErrorsNeverReadsPastTheEnd) {
  struct Case {
    const char* name;
    Bytes bytes;
    int valid;
  } cases[] = {
      {"good", {0x40, 1, 0, 1, 0xB1, 'x', 0xFF, 'p'}, COAP_OK},
      {"short header", {0x40, 1, 0}, COAP_ERR_MALFORMED},
      {"version 2", {0x80, 1, 0, 1}, COAP_ERR_MALFORMED},
      {"token length 9", {0x49, 1, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}, COAP_ERR_MALFORMED},
      {"token past end", {0x44, 1, 0, 1, 1, 2}, COAP_ERR_MALFORMED},
      {"value past end", {0x40, 1, 0, 1, 0xB8, 'a', 'b'}, COAP_ERR_MALFORMED},
      {"extension past end", {0x40, 1, 0, 1, 0xE0, 0x01}, COAP_ERR_MALFORMED},
      {"reserved nibble", {0x40, 1, 0, 1, 0xF1, 'a'}, COAP_ERR_MALFORMED},
      {"marker last", {0x40, 1, 0, 1, 0xFF}, COAP_ERR_MALFORMED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly sized heap copy: AddressSanitizer catches any read beyond it.
    auto* heap = new uint8_t[c.bytes.size()];
    std::memcpy(heap, c.bytes.data(), c.bytes.size());
    coap_pdu pdu{heap, c.bytes.size(), c.bytes.size()};
    EXPECT_EQ(coap_validate_pkt(&pdu), c.valid);
    // The results of the token and option reads are not compared; these calls run so that a read
    // outside the heap block is noticed, even on messages that validation has rejected.
    coap_get_token(&pdu);
    const coap_payload p = coap_get_payload(&pdu);
    if (c.valid != COAP_OK) {
      EXPECT_EQ(p.value, nullptr);
    }
    coap_option o = coap_get_option(&pdu, nullptr);
    // The step limit keeps the test from hanging if a reader failed to move forward on bad bytes.
    for (int i = 0; i < 4 && o.number != 0; ++i) o = coap_get_option(&pdu, &o);
    coap_get_option_by_num(&pdu, 11, 0);
    delete[] heap;
  }
  // A view from another message is not followed.
  uint8_t other[] = {0x40, 1, 0, 1, 0xB1, 'x'};
  coap_pdu a{other, sizeof other, sizeof other};
  uint8_t mine[] = {0x40, 1, 0, 1, 0xD1, 0x00, 'y'};
  coap_pdu b{mine, sizeof mine, sizeof mine};
  coap_option foreign = coap_get_option(&a, nullptr);
  // The foreign view points into the other buffer, so the walk starts again at this message's
  // first option: 0xD1 0x00 is delta 13 + 0, length 1.
  EXPECT_EQ(coap_get_option(&b, &foreign).number, 13);
}

TEST(Coap, ScanRequestWireForm) {
  Pdu m(1024);
  ASSERT_EQ(generate_broadcast(&m.pdu, 1, "p-1", "AABB"), COAP_OK);
  const Bytes b = m.bytes();
  ASSERT_GT(b.size(), 12u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x42, 0x01, 0x00, 0x01}));
  // Bytes 4 and 5 are the token. They are skipped because the test fixes only their number, not
  // their value.
  EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 12), (Bytes{0xB4, 'S', 'c', 'a', 'n', 0xFF}));
  EXPECT_EQ(std::string(b.begin() + 12, b.end()), R"({"scanType":"1","productId":"p-1","mac":"AABB"})");
  // Read back by an independent decoder.
  auto parsed = kzsim::parseCoap(b.data(), b.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->token.size(), 2u);

  struct Case {
    int type;
    const char *productId, *mac, *payload;
  } cases[] = {
      {0, "x", "y", R"({"scanType":"0"})"},
      {1, "", "", R"({"scanType":"1","productId":"","mac":""})"},
      {1, "a\"b", "c\\d\n", R"({"scanType":"1","productId":"a\"b","mac":"c\\d\u000a"})"},
  };
  for (const auto& c : cases) {
    Pdu p(1024);
    ASSERT_EQ(generate_broadcast(&p.pdu, c.type, c.productId, c.mac), COAP_OK);
    const coap_payload pl = coap_get_payload(&p.pdu);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pl.value), pl.length), c.payload);
  }
  // Texts that would make the payload longer than 286 characters are refused.
  Pdu big(1024);
  // The empty form is 40 characters long, so 246 more reach exactly 286. The buffer holds 1024
  // bytes, so the refusal one character later comes from the payload limit and not from lack of
  // room.
  const std::string fits(286 - std::strlen(R"({"scanType":"1","productId":"","mac":""})"), 'x');
  EXPECT_EQ(generate_broadcast(&big.pdu, 1, fits.c_str(), ""), COAP_OK);
  EXPECT_EQ(generate_broadcast(&big.pdu, 1, (fits + "x").c_str(), ""), COAP_ERR_CAPACITY);
}

}  // namespace
