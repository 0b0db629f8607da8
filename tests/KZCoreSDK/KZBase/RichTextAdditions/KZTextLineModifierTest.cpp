// The line-position modifier: the baseline grid and the heights it gives, inside a real layout.
#include <gtest/gtest.h>

#include "KZTextLineModifier.h"
#include "TempRoot.h"
#include "platform/Settings.h"
#include "ui/TextEngine.h"
#include "ui/TextLayout.h"

namespace {

ui::AttributedString text15(const std::string& text) {
  ui::TextAttributes attributes;
  attributes.font = ui::Font::systemFont(15);
  return ui::AttributedString(text, attributes);
}

TEST(KZTextLineModifier, BaselinesLieOnTheGridInALayout) {
  // Replaces the host's font metrics for this test, so the exact positions below do not depend on
  // installed fonts.
  ui::ScopedTextEngine fixed(ui::TextEngine::fixedMetrics());
  auto modifier = KZTextLineModifier::make();
  modifier->font = ui::Font::systemFont(15);
  ui::TextContainer container({30, ui::TextContainer::kUnbounded});
  container.setLinePositionModifier(modifier);
  // Eight characters of 7.5 points in 30 points: two lines.
  auto layout = ui::TextLayout::layout(container, text15("abcdefgh"));
  ASSERT_EQ(layout->lines().size(), 2u);
  // Baselines are 33.0 - 12.9 = 20.1 apart, which is the font size 15 times the line height
  // multiple 1.34. The height for two lines adds one such step to the 15 of a single line: 35.1.
  EXPECT_NEAR(layout->lines()[0].position.y, 12.9, 1e-9);
  EXPECT_NEAR(layout->lines()[1].position.y, 33.0, 1e-9);
  EXPECT_NEAR(modifier->heightForLineCount(2), 35.1, 1e-9);
  EXPECT_EQ(modifier->heightForLineCount(0), 0);
  EXPECT_NEAR(modifier->heightForLineCount(1), 15, 1e-9);

  // The container kept a copy: a later change does not reach it.
  modifier->paddingTop = 100;
  auto again = ui::TextLayout::layout(container, text15("abcdefgh"));
  EXPECT_NEAR(again->lines()[0].position.y, 12.9, 1e-9);
}

TEST(KZTextLineModifier, PaddingAndCopies) {
  KZTextLineModifier modifier;
  modifier.font = ui::Font::systemFont(10);
  modifier.paddingTop = 2;
  modifier.paddingBottom = 3;
  modifier.ascentMultiple = 1;
  modifier.descentMultiple = 0.5;
  // Both paddings, then ascent 10 x 1 and descent 10 x 0.5, then two steps of 10 x 1.34 between
  // three lines: 46.8 in all.
  EXPECT_NEAR(modifier.heightForLineCount(3), 2 + 3 + 10 + 5 + 2 * 13.4, 1e-9);
  // The cast checks that the copy is again a KZTextLineModifier; a plain base object would lose
  // the fields compared below.
  auto copy = std::dynamic_pointer_cast<KZTextLineModifier>(modifier.copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->ascentMultiple, 1);
  EXPECT_EQ(copy->descentMultiple, 0.5);
  EXPECT_EQ(copy->paddingTop, 2);
  EXPECT_EQ(copy->font, modifier.font);
}

TEST(KZTextLineModifier, OlderSystemsSetLinesCloser) {
  platform::Settings::shared().set("KZ_SYSTEM_VERSION", "8.4");
  // A new modifier is built after each change of the setting, because the multiple is a field that
  // gets its value at construction.
  EXPECT_EQ(KZTextLineModifier().lineHeightMultiple, 1.3125);
  platform::Settings::shared().set("KZ_SYSTEM_VERSION", "9.0");
  EXPECT_EQ(KZTextLineModifier().lineHeightMultiple, 1.34);
  platform::Settings::shared().resetHostValues();
}

}  // namespace
