/*
 * Pins the text that format builds from printf-style patterns, with %@ taking strings, numbers,
 * JSON and optionals alike. A table covers arguments that fit their conversions; the later tests
 * cover those that don't fit, are missing or are left over.
 */
#include <gtest/gtest.h>

#include "platform/Format.h"

using platform::format;

TEST(FormatTest, WritesTheSystemsOwnFormatTexts) {
  struct Case {
    std::string got, want;
  };
  // An empty optional is written as (null), but one holding an empty string as nothing. %.f has
  // precision zero, so 99.6 rounds to 100.
  const Case cases[] = {
      {format("%s | %d | %@", "fn", 12, "text"), "fn | 12 | text"},
      {format("%@", nlohmann::json{{"a", 1}}), "{\"a\":1}"},
      {format("%@", nlohmann::json("plain")), "plain"},
      {format("%@ and %@", 3, 2.5), "3 and 2.5"},
      {format("%ld-%ld-%ld-logfile.txt", 2021L, 3L, 5L), "2021-3-5-logfile.txt"},
      {format("%d*%d", 1920, 1080), "1920*1080"},
      {format("%.f%%", 99.6), "100%"},
      {format("%.2f", 3.14159), "3.14"},
      {format("%f", 1.5), "1.500000"},
      {format("%02d:%03d", 7, 5), "07:005"},
      {format("%@", std::optional<std::string>{}), "(null)"},
      {format("%@", std::optional<std::string>{""}), ""},
      {format("%u %lu %x", 7u, 8ul, 255), "7 8 ff"},
      {format("%-6s|", "ab"), "ab    |"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, MismatchedOrMissingArgumentsAreWrittenSafely) {
  EXPECT_EQ(format("%d", "not a number"), "not a number");
  EXPECT_EQ(format("%s", 42), "42");
  EXPECT_EQ(format("%@ %@", "one"), "one (null)");
  EXPECT_EQ(format("%d", 1, 2, 3), "1");
  EXPECT_EQ(format("100%"), "100%");
  EXPECT_EQ(format("%q stays"), "%q stays");
}

// Conversions are looked for in the pattern alone, so percent signs in an argument come out
// unchanged.
TEST(FormatTest, OutsideTextAsAnArgumentIsNeverInterpreted) { EXPECT_EQ(format("%@", "%s%n%d"), "%s%n%d"); }
