#include "platform/AsciiText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace platform;

TEST(AsciiText, CaseFoldsAsciiOnlyAndLeavesUtf8Alone) {
  EXPECT_EQ(asciiLowercase("Content-TYPE"), "content-type");
  EXPECT_EQ(asciiUppercase("post"), "POST");
  // "É" (C3 89) and "设备" keep their bytes: no locale may fold a byte of a UTF-8 sequence.
  EXPECT_EQ(asciiLowercase("\xC3\x89X\xE8\xAE\xBE\xE5\xA4\x87"), "\xC3\x89x\xE8\xAE\xBE\xE5\xA4\x87");
  EXPECT_EQ(asciiUppercase("\xC3\xA9x"), "\xC3\xA9X");
  EXPECT_TRUE(equalsIgnoringAsciiCase("Set-Cookie", "set-cookie"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("Set-Cookie", "set-cookie2"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));
}

TEST(AsciiText, IgnoringCaseOrderIsTheSignatureOrder) {
  // Requests sign their pairs in this order: "appId" < "Clientid" < "clientId2" < "kz-sign".
  std::vector<std::string> names = {"kz-sign", "clientId2", "Clientid", "appId"};
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return lessIgnoringAsciiCase(a, b); });
  EXPECT_EQ(names, (std::vector<std::string>{"appId", "Clientid", "clientId2", "kz-sign"}));
  EXPECT_FALSE(lessIgnoringAsciiCase("ABC", "abc"));
  EXPECT_FALSE(lessIgnoringAsciiCase("abc", "ABC"));
  EXPECT_TRUE(lessIgnoringAsciiCase("z", "\xC3\xA9"));  // bytes above 0x7F sort after ASCII
}

TEST(AsciiText, TrimmedTakesTheCallersSet) {
  struct Case {
    std::string text, characters, expected;
  };
  const Case cases[] = {
      {" \t value \r\n", std::string(kAsciiWhiteSpace), "value"},
      {"\v\fvalue\f", std::string(kAsciiWhiteSpace), "value"},
      {"\vvalue", " \t", "\vvalue"},  // header values trim only blanks and tabs
      {"  ", std::string(kAsciiWhiteSpace), ""},
      {"", std::string(kAsciiWhiteSpace), ""},
      {"a b", std::string(kAsciiWhiteSpace), "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmed(c.text, c.characters), c.expected) << c.text;
}

}  // namespace
