#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
  const char* name;
  std::string text;
  bool valid;
};

// The cases where the kit's earlier checks disagreed: some let overlong forms, surrogates, values
// above U+10FFFF or lead bytes C0/C1/F5.. through.
const Utf8Case kCases[] = {
    {"empty", "", true},
    {"ascii", "kz/device/ack", true},
    {"nul is well-formed", std::string("a\0b", 3), true},
    {"two bytes", "\xC3\xA9", true},
    {"three bytes (CJK)", "\xE8\xAE\xBE\xE5\xA4\x87", true},
    {"four bytes (emoji)", "\xF0\x9F\x98\x80", true},
    {"last code point", "\xF4\x8F\xBF\xBF", true},
    {"overlong two-byte NUL", "\xC0\x80", false},
    {"overlong C1 lead", "\xC1\xBF", false},
    {"overlong three-byte", "\xE0\x80\xAF", false},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
    {"high surrogate", "\xED\xA0\x80", false},
    {"low surrogate", "\xED\xBF\xBF", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"F5 lead", "\xF5\x80\x80\x80", false},
    {"stray continuation", "a\x80", false},
    {"cut off at the end", "ok\xE8\xAE", false},
    {"lead without continuation", "\xC3(", false},
    {"FF byte", "\xFF", false},
};

TEST(Utf8, WellFormedTextOnly) {
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::isValidUtf8(c.text), c.valid) << c.name;
    EXPECT_EQ(platform::isValidUtf8(platform::bytesOf(c.text)), c.valid) << c.name;
  }
}

TEST(Utf8, SequenceLengthStopsAtTheEndOfTheText) {
  const std::string text = "a\xC3\xA9\xE8\xAE\xBE\xF0\x9F\x98\x80";
  EXPECT_EQ(platform::utf8SequenceLength(text, 0), 1u);
  EXPECT_EQ(platform::utf8SequenceLength(text, 1), 2u);
  EXPECT_EQ(platform::utf8SequenceLength(text, 3), 3u);
  EXPECT_EQ(platform::utf8SequenceLength(text, 6), 4u);
  EXPECT_EQ(platform::utf8SequenceLength(text, 2), 0u);  // a continuation byte starts nothing
  EXPECT_EQ(platform::utf8SequenceLength(text, text.size()), 0u);
  // A four-byte lead with only two bytes left is not read past the end.
  EXPECT_EQ(platform::utf8SequenceLength(std::string_view(text.data(), 8), 6), 0u);
}

}  // namespace
