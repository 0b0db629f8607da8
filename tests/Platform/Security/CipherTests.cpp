// Known answers from the openssl tool, e.g.
//   printf hello | openssl enc -des-ecb -K 3132333435363738 -provider legacy -provider default | base64
#include <gtest/gtest.h>

#include "platform/Base64.h"
#include "platform/Cipher.h"

using namespace platform;

namespace {

struct CipherCase {
  CipherAlgorithm algorithm;
  const char* key;
  const char* plain;
  const char* cipherBase64;
};

const char* kKey8 = "12345678";
const char* kKey24 = "123456789012345678901234";
// The first byte is zero, so the length of this key cannot be found by looking for a terminator.
const char* kKeyAes = "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f";
const char* kLong = "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C long text over blocks";

// Padding is always added: empty text gives one 8-byte block and the 8-byte text gives two. kLong
// has 37 bytes and comes out as 40.
const CipherCase kCases[] = {
    {CipherAlgorithm::DES, kKey8, "", "/rlZt9RkL8s="},
    {CipherAlgorithm::TripleDES, kKey24, "", "kzXML8eFwms="},
    {CipherAlgorithm::DES, kKey8, "12345678", "ltACiHjVjIn+uVm31GQvyw=="},
    {CipherAlgorithm::TripleDES, kKey24, "12345678", "HdUJNbcCCEuTNcwvx4XCaw=="},
    {CipherAlgorithm::DES, kKey8, "hello", "uhbGoCVxJa8="},
    {CipherAlgorithm::TripleDES, kKey24, "hello", "oBNyAjt/Ndk="},
    {CipherAlgorithm::AES128, kKeyAes, "hello", "XYdJ4q91MbK/ZmHp5drwEg=="},
    {CipherAlgorithm::DES, kKey8, kLong, "bVI453QkPGQkvx7OgeA3ofi76MXhcUY20FTUyl2ZtRUdTSZbIMiG5A=="},
    {CipherAlgorithm::TripleDES, kKey24, kLong, "PBn9AJaQ1WapCGsQuhyLId9OfLFCcnu3lc1y8bxnXl9Z94KDNAT9Mw=="},
};

// Takes the length from the algorithm, not from the string, which is what lets the AES key with
// its leading zero byte share the table.
Bytes keyBytes(const CipherCase& c) { return Bytes(c.key, c.key + cipherKeyLength(c.algorithm)); }

}  // namespace

TEST(Cipher, KnownAnswersBothWays) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cipherBase64);
    // No options are passed, so the table also pins down the default mode and padding.
    auto encrypted = crypt(c.algorithm, CipherOperation::Encrypt, keyBytes(c), bytesOf(c.plain));
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(base64Encode(*encrypted), c.cipherBase64);
    auto decrypted = crypt(c.algorithm, CipherOperation::Decrypt, keyBytes(c), *base64Decode(c.cipherBase64));
    ASSERT_TRUE(decrypted);
    EXPECT_EQ(textOf(*decrypted), c.plain);
  }
}

TEST(Cipher, FailuresGiveNothing) {
  Bytes key8 = bytesOf(kKey8);
  auto cipher = *crypt(CipherAlgorithm::DES, CipherOperation::Encrypt, key8, bytesOf("hello"));
  // Wrong key: the padding check fails (or, rarely, passes on garbage; this key/text pair was checked).
  EXPECT_FALSE(crypt(CipherAlgorithm::DES, CipherOperation::Decrypt, bytesOf("87654321"), cipher));
  // Not a whole block.
  cipher.pop_back();
  // "hello" pads to one block of 8 bytes, and 7 of them are left here.
  EXPECT_FALSE(crypt(CipherAlgorithm::DES, CipherOperation::Decrypt, key8, cipher));
  // Key lengths must be exact.
  EXPECT_FALSE(crypt(CipherAlgorithm::DES, CipherOperation::Encrypt, bytesOf("1234567"), bytesOf("x")));
  // A short key is refused, not repeated or filled up to 24 bytes.
  EXPECT_FALSE(crypt(CipherAlgorithm::TripleDES, CipherOperation::Encrypt, key8, bytesOf("x")));
  EXPECT_FALSE(crypt(CipherAlgorithm::AES128, CipherOperation::Encrypt, Bytes{}, bytesOf("x")));
}

TEST(Cipher, CbcWithoutPaddingRoundTrips) {
  Bytes key(kKeyAes, kKeyAes + 16);
  // The 16 bytes of 7 are the initialisation vector, one AES block long.
  CipherOptions cbc{CipherMode::CBC, false, Bytes(16, 7)};
  Bytes plain(32, 0x41);
  auto encrypted = crypt(CipherAlgorithm::AES128, CipherOperation::Encrypt, key, plain, cbc);
  ASSERT_TRUE(encrypted);
  // Two whole blocks stay two blocks; with padding there would be a third.
  EXPECT_EQ(encrypted->size(), 32u);
  // Both plain blocks are equal. Chaining mixes the first cipher block into the second, so they
  // must differ, while ECB would give the same block twice.
  EXPECT_NE(Bytes(encrypted->begin(), encrypted->begin() + 16), Bytes(encrypted->begin() + 16, encrypted->end()));
  EXPECT_EQ(crypt(CipherAlgorithm::AES128, CipherOperation::Decrypt, key, *encrypted, cbc), plain);
  // With padding off, 5 bytes cannot fill a block, so encryption itself fails.
  EXPECT_FALSE(crypt(CipherAlgorithm::AES128, CipherOperation::Encrypt, key, Bytes(5, 1), cbc));
}
