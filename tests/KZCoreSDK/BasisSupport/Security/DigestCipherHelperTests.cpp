// Expected values from the openssl tool (see DigestTests.cpp and CipherTests.cpp).
#include <gtest/gtest.h>

#include "DES.h"
#include "SHA1.h"
#include "platform/Base64.h"

using platform::bytesOf;
using platform::textOf;

TEST(SHA1Helper, DigestAndHmacAsBase64) {
  EXPECT_EQ(SHA1::SHA1Digest("abc"), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
  EXPECT_EQ(SHA1::SHA1Digest(""), "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
  EXPECT_EQ(SHA1::hmac_sha1("key", "abc"), "T9CyFSdu8S8rPkyOysKBFJi2Vvw=");
  // Key and message end at their first zero byte.
  EXPECT_EQ(SHA1::hmac_sha1(std::string("key\0xx", 6), std::string("abc\0yy", 6)), "T9CyFSdu8S8rPkyOysKBFJi2Vvw=");
  for (const char* t : {"", "a", "\xE4\xBD\xA0 long text"}) {
    EXPECT_EQ(SHA1::SHA1Digest(t).size(), 28u);
    EXPECT_EQ(SHA1::hmac_sha1(t, t).back(), '=');
  }
}

TEST(DESHelper, SingleDesKnownAnswersAndRoundTrips) {
  EXPECT_EQ(textOf(*DES::doEncryptWithString("hello", "12345678")), "uhbGoCVxJa8=");
  // A whole block gains a block of padding: 16 bytes, 24 Base64 characters.
  EXPECT_EQ(textOf(*DES::doEncryptWithString("12345678", "12345678")), "ltACiHjVjIn+uVm31GQvyw==");
  // Bytes past the eighth of the key are ignored.
  EXPECT_EQ(textOf(*DES::doEncryptWithStringAndData("hello", bytesOf("12345678ignored"))), "uhbGoCVxJa8=");
  EXPECT_EQ(DES::doDecryptWithString("uhbGoCVxJa8=", "12345678"), bytesOf("hello"));
  EXPECT_EQ(DES::doDecryptWithStringAndData("uhbGoCVxJa8=", bytesOf("12345678")), bytesOf("hello"));
  EXPECT_EQ(DES::doDecryptWithData(bytesOf("uhbGoCVxJa8="), std::string("12345678")), bytesOf("hello"));
  auto raw = DES::doCipher(bytesOf("hello"), bytesOf("12345678"), 0, 3);
  EXPECT_EQ(platform::base64Encode(*raw), "uhbGoCVxJa8=");
}

TEST(DESHelper, SingleDesFailuresAreReported) {
  EXPECT_EQ(DES::doEncryptWithString("hello", "1234567"), std::nullopt);  // short key: no read past it
  EXPECT_EQ(DES::doDecryptWithString("uhbGoCVxJa8=", "1234567"), std::nullopt);
  EXPECT_EQ(DES::doDecryptWithString("not base64!", "12345678"), std::nullopt);
  EXPECT_EQ(DES::doDecryptWithString("uhbGoCVxJa8=", "87654321"), std::nullopt);  // bad padding
  EXPECT_EQ(DES::doDecryptWithString("uhbGoCVx", "12345678"), std::nullopt);      // not a whole block
}

TEST(DESHelper, TripleDes) {
  const std::string key = "123456789012345678901234";
  EXPECT_EQ(DES::doCipher("hello", key, 0), "oBNyAjt/Ndk=");
  EXPECT_EQ(DES::doCipher("oBNyAjt/Ndk=", key, 1), "hello");
  EXPECT_EQ(DES::doCipher("hello", key + "extra", 0), "oBNyAjt/Ndk=");
  const std::string text = "\xE4\xBD\xA0\xE5\xA5\xBD, a text over several blocks";
  EXPECT_EQ(DES::doCipher(DES::doCipher(text, key, 0), key, 1), text);
  EXPECT_EQ(DES::doCipher("hello", key.substr(0, 23), 0), "");
  EXPECT_EQ(DES::doCipher("not base64!", key, 1), "");
  EXPECT_EQ(DES::doCipher("oBNyAjt/Ndk=", "abcdefghijklmnopqrstuvwx", 1), "");
}
