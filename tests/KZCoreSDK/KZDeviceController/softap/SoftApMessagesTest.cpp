/*
 * Checks the messages of the soft-AP exchange as plain bytes, with no device or socket involved.
 * What the kit builds is taken apart with the simulator's codec, and what that codec builds is
 * read by the kit, so a mistake the kit made the same way in both directions would still show.
 * Encrypted messages are JSON inside AES-CBC inside base64, and these tests use one fixed key with
 * the kit's own initialisation vector.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <string>

#include "KZSecp256k1.h"
#include "KZSoftApMessages.h"
#include "SimCodec.h"

namespace {

using kzsim::Bytes;
// Sixteen bytes make an AES-128 key. Being fixed, it keeps the message tests independent of the
// key agreement.
const uint8_t kKey[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
const uint8_t* kIv = KZSoftApMessages::kInitialisationVector;

// Our key agreement and the simulated device's independent one meet on the same secret.
TEST(SoftApKeys, AgreeWithAnIndependentSecp256k1) {
  uint8_t pub[64], priv[32], secret[32];
  ASSERT_TRUE(KZSecp256k1::makeKey(pub, priv));
  auto device = kzsim::makeKeyPair();
  ASSERT_TRUE(device);
  // Each side combines its own private key with the other's public one, so the 32 bytes must come
  // out equal on both.
  ASSERT_TRUE(KZSecp256k1::sharedSecret(device->publicKey.data(), priv, secret));
  auto deviceSecret = kzsim::ecdh(*device, pub);
  ASSERT_TRUE(deviceSecret);
  EXPECT_EQ(0, std::memcmp(secret, deviceSecret->data(), 32));

  uint8_t notOnCurve[64];
  // 64 bytes of the right length aren't enough: the kit has to refuse a point that isn't on the
  // curve instead of computing a secret from it.
  std::memset(notOnCurve, 0x01, sizeof notOnCurve);
  EXPECT_FALSE(KZSecp256k1::sharedSecret(notOnCurve, priv, secret));
}

TEST(SoftApMessages, PublicKeyMessageIsUnformattedJson) {
  uint8_t key[64];
  for (int i = 0; i < 64; ++i) key[i] = uint8_t(i);
  const std::string text = KZSoftApMessages::publicKeyMessage(key);
  const std::string b64 = kzsim::base64Encode(Bytes(key, key + 64));
  // 64 bytes are 21 groups of three and one byte over, so 22 groups of four characters, ending in
  // "==".
  EXPECT_EQ(b64.size(), 88u);
  // The text is compared as a whole, so member order and the lack of spaces are part of what is
  // checked.
  EXPECT_EQ(text, R"({"type":"ch_pubk","pubkey":")" + b64 + R"("})");
}

TEST(SoftApMessages, SettingsAreEscapedAndEncryptedForTheDevice) {
  const KZSoftApMessages::Settings s{"home \"net\"", "pa\"ss\\word", "client-1", "123456", "", ""};
  const auto message = KZSoftApMessages::settingsMessage(s, kKey);
  ASSERT_TRUE(message);
  const auto cipher = kzsim::base64Decode(*message);
  ASSERT_TRUE(cipher);
  const auto plain = kzsim::aesCbcDecrypt(kKey, kIv, *cipher);
  ASSERT_TRUE(plain);
  // The empty domain and crt are still sent, as empty strings, and not left out.
  EXPECT_EQ(std::string(plain->begin(), plain->end()),
            R"({"type":"ch_data","ssid":"home \"net\"","password":"pa\"ss\\word","clientId":"client-1",)"
            R"("checkCode":"123456","domain":"","crt":""})");

  // Settings whose ciphertext would pass 2048 bytes are not sent.
  const std::string crt(2000, 'c');
  const KZSoftApMessages::Settings big{"n", "p", "c", "1", "", crt.c_str()};
  EXPECT_FALSE(KZSoftApMessages::settingsMessage(big, kKey));

  const auto end = kzsim::aesCbcDecrypt(kKey, kIv, *kzsim::base64Decode(KZSoftApMessages::endMessage(kKey)));
  EXPECT_EQ(std::string(end->begin(), end->end()), R"({"type":"end"})");
}

TEST(SoftApMessages, PublicKeyAnswers) {
  // The bytes run from 200 down to 137, all different, so a shifted or swapped byte in the decoded
  // key would show.
  Bytes key(64);
  for (int i = 0; i < 64; ++i) key[i] = uint8_t(200 - i);
  const std::string k = kzsim::base64Encode(key);
  // Member names match in any letter case but the type value does not, and text after the closing
  // brace is ignored. The 66-byte key also encodes to 88 characters, like a valid one, so only the
  // decoded length gives it away. The first 40 characters of the good key decode to just 30 bytes.
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {R"({"type":"ch_pubk","pubkey":")" + k + R"("})", true},
      {R"({"TYPE":"ch_pubk","PubKey":")" + k + R"("})", true},
      {"  \n"
       R"({"type":"ch_pubk","pubkey":")" +
           k + R"("} trailing junk)",
       true},
      {R"({"type":"CH_PUBK","pubkey":")" + k + R"("})", false},
      {R"({"type":"ch_data","pubkey":")" + k + R"("})", false},
      {R"({"type":"ch_pubk"})", false},
      {R"({"type":"ch_pubk","pubkey":42})", false},
      {R"({"type":"ch_pubk","pubkey":")" + k.substr(0, 40) + R"("})", false},
      {R"({"type":"ch_pubk","pubkey":")" + kzsim::base64Encode(Bytes(66, 1)) + R"("})", false},
      // Decoding stops at the first "=", as the firmware's decoder does.
      {R"({"type":"ch_pubk","pubkey":")" + k + "AAAA" + R"("})", true},
      {R"(["ch_pubk"])", false},
      {"ch_pubk", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[64] = {};
    // The text is passed with its length, as a received datagram would be.
    EXPECT_EQ(KZSoftApMessages::readPublicKeyAnswer(c.text.data(), c.text.size(), out), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(Bytes(out, out + 64), key);
    }
  }
}

// Builds an answer the way a device sends it: padded and encrypted with the shared test key, then
// base64.
std::string sealed(const std::string& json) {
  return kzsim::base64Encode(kzsim::aesCbcEncrypt(kKey, kIv, Bytes(json.begin(), json.end())));
}

TEST(SoftApMessages, DeviceAnswers) {
  // The JSON is 28 bytes, so four zero bytes fill the second block. Encrypted without added
  // padding, it decrypts to a text ending in 0, which is no valid padding length, so it must be
  // refused although the JSON is good.
  Bytes zeroPadded(32, 0);
  std::memcpy(zeroPadded.data(), R"({"mac":"A","product_id":"B"})", 28);
  // Both members must be present as strings, so the number 77 is refused while an unknown type is
  // ignored. The last cases fail before any JSON is read: a space inside the base64, 20 bytes that
  // aren't a multiple of 16, and no text at all.
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"full", sealed(R"({"mac":"A1B2","product_id":"77"})"), true},
      {"cased members", sealed(R"({"MAC":"A1B2","Product_Id":"77"})"), true},
      {"type ignored", sealed(R"({"type":"x","mac":"A1B2","product_id":"77"})"), true},
      {"missing product_id", sealed(R"({"mac":"A1B2"})"), false},
      {"number product_id", sealed(R"({"mac":"A1B2","product_id":77})"), false},
      {"not json", sealed("mac=A1B2"), false},
      {"padding byte 0", kzsim::base64Encode(kzsim::aesCbcEncryptBlocks(kKey, kIv, zeroPadded)), false},
      {"not base64", "QUJD REVG", false},
      {"not whole blocks", kzsim::base64Encode(Bytes(20, 1)), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = KZSoftApMessages::readDeviceAnswer(c.text.data(), c.text.size(), kKey);
    EXPECT_EQ(answer.has_value(), c.accepted);
    if (answer) {
      // The accepted cases all carry the same two values, so one pair of checks serves them.
      EXPECT_EQ(answer->mac, "A1B2");
      EXPECT_EQ(answer->productId, "77");
    }
  }
}

}  // namespace
