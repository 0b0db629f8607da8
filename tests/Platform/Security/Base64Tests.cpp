/*
 * Checks Base64 in both directions against fixed pairs: the standard alphabet, the URL-safe one
 * with its own padding rule, strict refusal of malformed text, and an option that skips foreign
 * characters. The tests share no state.
 */
#include <gtest/gtest.h>

#include "platform/Base64.h"

using namespace platform;

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(std::string_view(plain)), encoded);
    auto decoded = base64Decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(textOf(*decoded), plain);
  }
}

TEST(Base64, BinaryMatchesOpensslTool) {
  // printf 'hello world\xff\x00' | base64
  Bytes data = bytesOf("hello world");
  data.push_back(0xff);
  data.push_back(0x00);
  EXPECT_EQ(base64Encode(data), "aGVsbG8gd29ybGT/AA==");
  EXPECT_EQ(base64Decode("aGVsbG8gd29ybGT/AA=="), data);
}

TEST(Base64, UrlSafeAlphabetHasNoPaddingAndAcceptsEither) {
  // The 24 bits split into the values 62, 63, 63, 62, so the text uses just the two characters on
  // which the alphabets differ.
  Bytes data = {0xfb, 0xff, 0xfe};
  EXPECT_EQ(base64Encode(data), "+//+");
  EXPECT_EQ(base64Encode(data, Base64Alphabet::UrlSafe), "-__-");
  EXPECT_EQ(base64Encode(Bytes{0xfb}, Base64Alphabet::UrlSafe), "-w");
  Base64DecodeOptions url{Base64Alphabet::UrlSafe, false};
  EXPECT_EQ(base64Decode("-w", url), Bytes{0xfb});
  EXPECT_EQ(base64Decode("-w==", url), Bytes{0xfb});
  EXPECT_FALSE(base64Decode("+w==", url));
}

TEST(Base64, RejectsMalformedText) {
  // "Zh==" and "Zm9=" have valid length and padding, but the unused low bits of their last
  // character are not zero.
  for (const char* bad : {"Zg", "Zg=", "Zm9v=", "Z===", "Zg==Zg==", "Zm9v!", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "A"}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

TEST(Base64, IgnoringUnknownCharactersSkipsLineBreaks) {
  Base64DecodeOptions lenient{Base64Alphabet::Standard, true};
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy", lenient), bytesOf("foobar"));
  EXPECT_EQ(base64Decode(" Zg == ", lenient), bytesOf("f"));
  // Skipping characters does not relax the padding rule.
  EXPECT_FALSE(base64Decode("Zg", lenient));
}
