/*
 * Checks the AES-128 and Base64 routines against published values, hand-written tables and a
 * second implementation from the kzsim helpers. The CBC tests cover padding, refusal of bad input,
 * and the key and chain that a call leaves behind for a later call without them. That remembered
 * state makes the order of calls matter within a thread, and the last AES test runs two threads to
 * show that they do not disturb each other. The Base64 tables check returned lengths as well as
 * contents.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KZAes128.h"
#include "KZBase64Codec.h"
#include "SimCodec.h"

namespace {

// Reads two digits at a time, so an odd last digit is dropped silently. Text that is not
// hexadecimal can make std::stoi throw.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The array has 17 elements because C++ demands room for the literal's closing zero; the IV is the
// first 16 bytes.
const uint8_t kIv[17] = "rtzqxwsvuyrqtzwx";

TEST(Aes128, EcbMatchesTheFips197Vector) {
  const auto key = hex("000102030405060708090a0b0c0d0e0f");
  const auto plain = hex("00112233445566778899aabbccddeeff");
  uint8_t out[16];
  AES128_ECB_encrypt(plain.data(), key.data(), out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
  uint8_t back[16];
  AES128_ECB_decrypt(out, key.data(), back);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 16), plain);
}

// Lengths and padding, checked against OpenSSL's own AES-128-CBC with PKCS#7.
TEST(Aes128, CbcPadsLikePkcs7AndRoundTrips) {
  // The lengths sit on both sides of the block boundaries. A full last block still gets a whole
  // block of padding, so 15 gives 16 bytes, 16 gives 32 and 0 gives 16; length + 16 is therefore
  // always enough room for the result.
  for (uint32_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> plain(length);
    for (uint32_t i = 0; i < length; ++i) plain[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> cipher(length + 16);
    const uint32_t n = AES128_CBC_encrypt_buffer(cipher.data(), plain.data(), length, kKey, kIv);
    EXPECT_EQ(n, length + 16 - length % 16);
    cipher.resize(n);
    EXPECT_EQ(cipher, kzsim::aesCbcEncrypt(kKey, kIv, plain));

    std::vector<uint8_t> back(n);
    // The return value leaves out the padding, but the padding bytes are still written to the
    // output, so the buffer must hold all n bytes. For length 17, n is 32, the call returns 17 and
    // the last byte is 15.
    EXPECT_EQ(AES128_CBC_decrypt_buffer(back.data(), cipher.data(), n, kKey, kIv), length);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + length), plain);
    EXPECT_EQ(back.back(), uint8_t(16 - length % 16));
  }
}

TEST(Aes128, CbcWithoutKeyOrIvChainsOnFromThePreviousCall) {
  std::vector<uint8_t> plain(16, 0x5a);
  std::vector<uint8_t> first(32), chained(32), expected(32);
  AES128_CBC_encrypt_buffer(first.data(), plain.data(), 16, kKey, kIv);
  // Must directly follow the call that made first, since any encryption in between would move the
  // chain on. The 16 input bytes gave 32 bytes of ciphertext, so the last block starts at
  // first.data() + 16.
  AES128_CBC_encrypt_buffer(chained.data(), plain.data(), 16, nullptr, nullptr);
  // The same as an explicit chain on the previous call's last ciphertext block.
  AES128_CBC_encrypt_buffer(expected.data(), plain.data(), 16, kKey, first.data() + 16);
  EXPECT_EQ(chained, expected);
  EXPECT_NE(chained, first);
}

TEST(Aes128, DecryptRefusesBadLengthsAndImpossiblePadding) {
  uint8_t in[32] = {};
  uint8_t out[32] = {0x77};
  EXPECT_EQ(AES128_CBC_decrypt_buffer(out, in, 0, kKey, kIv), 0u);
  EXPECT_EQ(AES128_CBC_decrypt_buffer(out, in, 17, kKey, kIv), 0u);
  EXPECT_EQ(out[0], 0x77);  // nothing written
  // A block whose last byte decrypts to more than the data must not wrap to a huge length.
  std::vector<uint8_t> plain(16, 0xC8);  // padding count 200
  auto cipher = kzsim::aesCbcEncryptBlocks(kKey, kIv, plain);
  // Taking 200 from 16 in uint32_t would give 4294967112, and a caller would then read far past
  // its buffer.
  EXPECT_EQ(AES128_CBC_decrypt_buffer(out, cipher.data(), 16, kKey, kIv), 0u);
}

// Two threads with different keys never see each other's key or chain.
TEST(Aes128, ConcurrentCallersKeepTheirOwnKeys) {
  // The expected bytes come from the other implementation before the loop, so a key mixed up
  // between threads shows as a mismatch in some round. Each thread writes its own flag, which is
  // read only after join.
  auto worker = [](uint8_t seed, bool* ok) {
    uint8_t key[16];
    std::memset(key, seed, sizeof key);
    std::vector<uint8_t> plain(64, seed);
    const auto expected = kzsim::aesCbcEncrypt(key, kIv, plain);
    *ok = true;
    for (int i = 0; i < 2000 && *ok; ++i) {
      std::vector<uint8_t> out(80);
      out.resize(AES128_CBC_encrypt_buffer(out.data(), plain.data(), 64, key, kIv));
      *ok = out == expected;
    }
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(worker, uint8_t(0x11), &ok1), t2(worker, uint8_t(0x22), &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

TEST(Base64, EncodesWithPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},        {"a", "YQ=="},        {"ab", "YWI="},
               {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {"\xff\xfe\xfd", "//79"}};
  // The length is passed in and returned, so the comparison uses n and does not depend on a
  // closing zero. The last row covers bytes above 0x7F, which must be treated as unsigned.
  for (const auto& c : cases) {
    char out[16] = {};
    const uint32_t n = base64_encode(reinterpret_cast<const uint8_t*>(c.in.data()), uint32_t(c.in.size()), out);
    EXPECT_EQ(std::string(out, n), c.out);
  }
}

TEST(Base64, DecodesStopsAtPaddingAndRefusesForeignCharacters) {
  // Padding may be missing: "YWI" gives the same two bytes as "YWI=". Anything after the first '='
  // is ignored, but a foreign character before it makes the whole result 0, even after a good
  // group as in "YWJj\n". Empty input also returns 0, so the result alone does not tell the two
  // apart.
  struct Case {
    std::string in;
    std::string out;
    uint32_t n;
  } cases[] = {
      {"YWJj", "abc", 3},          {"YWI=", "ab", 2}, {"YWI", "ab", 2},  {"YQ==", "a", 1}, {"YQ", "a", 1},
      {"YWJjZA==", "abcd", 4},     {"YW Jj", "", 0},  {"YWJj\n", "", 0}, {"YW*j", "", 0},  {"", "", 0},
      {"YWJj=garbage!", "abc", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    uint8_t out[32] = {};
    const uint32_t n = base64_decode(c.in.data(), uint32_t(c.in.size()), out);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.out);
  }
}

}  // namespace
