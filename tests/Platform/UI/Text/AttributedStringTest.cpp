// Attributed text: character positions, runs, editing and invalid UTF-8.
#include <gtest/gtest.h>

#include "ui/AttributedString.h"

namespace {
// Only the font is set, so a test can see whether a later colour change leaves it in place.
ui::TextAttributes sized(double size) {
  ui::TextAttributes a;
  a.font = ui::Font::systemFont(size);
  return a;
}
}  // namespace

TEST(AttributedStringTest, CountsCharactersNotBytes) {
  ui::AttributedString s("Wi-Fi 网络 ✓");
  EXPECT_EQ(s.length(), 10u);
  // Ranges are a start and a length, both in characters.
  EXPECT_EQ(s.substringUTF8({6, 2}), "网络");
  // "Wi-Fi " takes 6 bytes and 网 takes 3, so character 7 starts at byte 9.
  EXPECT_EQ(s.byteOffset(7), 9u);
  EXPECT_EQ(s.characterIndex(10), 7u);  // inside 络: rounds down to its start
  EXPECT_EQ(s.characterAt(9), U'✓');
}

TEST(AttributedStringTest, InvalidBytesBecomeReplacementCharacters) {
  // Each rejected byte gives its own U+FFFD, not one for the whole sequence. The first literal is
  // split because "\xffb" would be read as a single hex escape.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xff"
       "b",
       "a\uFFFD"
       "b"},
      {"\xe4\xbd", "\uFFFD\uFFFD"},                      // a cut-off character
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong "/"
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"ok 好", "ok 好"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::AttributedString(c.in).string(), c.out) << c.in;
}

TEST(AttributedStringTest, RunsSplitAndMergeAsAttributesChange) {
  ui::AttributedString s("abcdef", sized(12));
  // Colouring "cd" cuts the single run into "ab", "cd" and "ef".
  s.setColor(ui::Color::white(), {2, 2});
  ASSERT_EQ(s.runs().size(), 3u);
  EXPECT_EQ(s.runs()[1].range, (ui::TextRange{2, 2}));
  EXPECT_EQ(s.attributesAt(3).color, ui::Color::white());
  EXPECT_EQ(s.attributesAt(3).font->pointSize, 12);  // merged, not replaced
  // Without a range the whole text is coloured, and neighbours that have become equal join into
  // one run.
  s.setColor(ui::Color::white());
  EXPECT_EQ(s.runs().size(), 1u);
  s.setFont(ui::Font::systemFont(7), {4, 100});  // cut to the text
  EXPECT_EQ(s.runs().back().range, (ui::TextRange{4, 2}));
}

TEST(AttributedStringTest, AppendReplaceAndSubstringKeepAttributes) {
  ui::AttributedString temp("23", sized(36));
  temp.append("℃", sized(18));
  EXPECT_EQ(temp.string(), "23℃");
  EXPECT_EQ(temp.attributesAt(2).font->pointSize, 18);

  ui::AttributedString name("LivingRoomLamp", sized(12));
  // Replaces "oomLamp", the seven characters from 7 on. The dots take the attributes already
  // there, so the text stays one run.
  name.replaceCharacters({7, 7}, "...");
  EXPECT_EQ(name.string(), "LivingR...");
  EXPECT_EQ(name.runs().size(), 1u);

  // The range crosses the border between the two sizes. Positions in the copy start at 0 again,
  // where the "3" keeps its 36 points.
  auto tail = temp.substring({1, 2});
  EXPECT_EQ(tail.string(), "3℃");
  EXPECT_EQ(tail.runs().size(), 2u);
  EXPECT_EQ(tail.attributesAt(0).font->pointSize, 36);
}
