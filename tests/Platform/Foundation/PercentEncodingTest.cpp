#include "platform/PercentEncoding.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(PercentEncoding, EscapesAllButLettersDigitsAndTheKeptMarks) {
  EXPECT_EQ(percentEscape("a b&c=d/~"), "a%20b%26c%3Dd%2F~");
  EXPECT_EQ(percentEscape("设"), "%E8%AE%BE");  // every byte of a UTF-8 sequence, upper-case hex
  // A router keeps more: the marks of RFC 2396 stay as they are.
  EXPECT_EQ(percentEscape("kz://home/a b?x=1&y=2#top", "-_.!~*'();/?:@&=+$,#"), "kz://home/a%20b?x=1&y=2#top");
  EXPECT_EQ(percentEscape("", ""), "");
  EXPECT_EQ(percentEscape(std::string_view("a\0 ", 3)), "a%00%20");  // ends in escapes
  EXPECT_EQ(percentEscape("\xE8-x", "\xE8-"), "%E8-x");              // only ASCII marks are kept
  // Appended after what the buffer holds already.
  std::string out = "k=";
  appendPercentEscaped(out, "v w");
  appendPercentEscaped(out, "&x/", "/");
  EXPECT_EQ(out, "k=v%20w%26x/");
}

TEST(PercentEncoding, LenientAndStrictDecodingDifferOnlyOnMalformedEscapes) {
  struct Case {
    const char* text;
    const char* lenient;
    std::optional<std::string> strict;
  };
  const Case cases[] = {
      {"a%20b", "a b", "a b"},        {"%e8%AE%be", "\xE8\xAE\xBE", "\xE8\xAE\xBE"},
      {"100%", "100%", std::nullopt}, {"%4", "%4", std::nullopt},
      {"%zz1", "%zz1", std::nullopt}, {"a+b", "a+b", "a+b"},
      {"%41%", "A%", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentUnescape(c.text), c.lenient) << c.text;
    EXPECT_EQ(strictPercentUnescape(c.text), c.strict) << c.text;
  }
  EXPECT_EQ(percentUnescape("a+b%2B", true), "a b+");  // form bodies
}

}  // namespace
