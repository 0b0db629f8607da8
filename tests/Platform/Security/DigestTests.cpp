// Known answers computed with the openssl command-line tool (openssl md5/sha1/sha256, openssl sha1 -hmac key).
#include <gtest/gtest.h>

#include "platform/Base64.h"
#include "platform/Digest.h"

using namespace platform;

namespace {

// The expected digests are lower-case hex. The text is a plain C string, so a row cannot hold a
// zero byte; the last test of this file covers that case.
struct DigestCase {
  const char* text;
  const char* md5;
  const char* sha1;
  const char* sha256;
  const char* hmacSha1Key;  // key "key"
};

const DigestCase kCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "f42bb0eeb018ebbd4597ae7213711ec60760843f"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "4fd0b215276ef12f2b3e4c8ecac2811498b656fc"},
    {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
     "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12", "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592",
     "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9"},
    {"\xE4\xBD\xA0\xE5\xA5\xBD", "7eca689f0d3389d9dea66ae112e5cfd7", "440ee0853ad1e99f962b63e459ef992d7c211722",
     "670d9743542cae3ea7ebe36af56bd53648b0a1126162e78d81a32934a711302e", "318887ef23107477853d1adb3a22a0677633bf44"},
};

}  // namespace

TEST(Digest, KnownAnswers) {
  // The digest functions return raw bytes, which hexString turns into the form the tool prints.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hexString(md5(c.text)), c.md5);
    EXPECT_EQ(hexString(sha1(c.text)), c.sha1);
    EXPECT_EQ(hexString(sha256(c.text)), c.sha256);
    EXPECT_EQ(hexString(hmacSha1("key", c.text)), c.hmacSha1Key);
  }
}

TEST(Digest, HexCaseAndBytesAgreeWithText) {
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The second argument selects upper-case digits; the digest is the same.
  EXPECT_EQ(md5Hex("abc", true), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(md5(bytesOf("abc")), md5("abc"));
  // Embedded zero bytes are part of the input.
  EXPECT_NE(sha1(std::string_view("a\0b", 3)), sha1("a"));
}
