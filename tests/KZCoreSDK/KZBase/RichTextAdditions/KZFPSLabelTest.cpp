// The frames-per-second meter on the manual clock, and the debug-drawing switch.
#include <gtest/gtest.h>

#include "KZFPSLabel.h"
#include "KZTextDebugSwitcher.h"
#include "platform/Clock.h"
#include "ui/TextLayout.h"

namespace {

TEST(KZFPSLabel, ShowsItsFirstValueAboutASecondAfterItStarts) {
  platform::ManualClockGuard clock;
  auto label = KZFPSLabel::make();
  EXPECT_EQ(label->frame(), (ui::Rect{0, 0, 55, 20}));
  EXPECT_EQ(label->sizeThatFits({300, 300}), (ui::Size{55, 20}));
  EXPECT_FALSE(label->isUserInteractionEnabled());
  EXPECT_DOUBLE_EQ(label->layer()->cornerRadius(), 5);
  EXPECT_FALSE(label->text());
  // 0.99 s is just short of a full second, so there is no text yet; the next step brings the total
  // to 1.04 s and the value appears.
  clock->advance(0.99);
  EXPECT_FALSE(label->text());
  clock->advance(0.05);
  ASSERT_TRUE(label->text());
  EXPECT_EQ(*label->text(), "60 FPS");
  auto text = *label->attributedText();
  EXPECT_EQ(text.attributesAt(0).font->pointSize, 14);
  EXPECT_EQ(text.attributesAt(2).font->pointSize, 4);  // the space before "FPS"
  // The rate is counted over the link's own time stamps: 60 up to rounding.
  double hue, expectedHue, s, b;
  text.attributesAt(0).color->getHSB(hue, s, b);
  KZFPSLabel::colorForFPS(60).getHSB(expectedHue, s, b);
  EXPECT_NEAR(hue, expectedHue, 1e-6);
}

TEST(KZFPSLabel, ColoursRunFromRedToGreen) {
  double h, s, b;
  KZFPSLabel::colorForFPS(60).getHSB(h, s, b);
  // 60 / 60 - 0.2 = 0.8, times 0.27 gives a hue of 0.216, the green end.
  EXPECT_NEAR(h, 0.8 * 0.27, 1e-6);
  EXPECT_NEAR(b, 0.9, 1e-6);
  KZFPSLabel::colorForFPS(12).getHSB(h, s, b);
  EXPECT_NEAR(h, 0, 1e-6);  // (12 / 60 - 0.2) x 0.27
  // The number is rounded, not cut: 29.6 shows as 30.
  auto slow = KZFPSLabel::textForFPS(29.6, ui::Font{"Menlo", 14}, ui::Font{"Menlo", 4});
  EXPECT_EQ(slow.string(), "30 FPS");
}

TEST(KZFPSLabel, LinkNeitherKeepsTheLabelNorOutlivesIt) {
  platform::ManualClockGuard clock;
  // The test holds the link itself, so it can still be examined once the label is gone. The label
  // is held weakly, so its expiry proves that the link has no owning reference to it.
  std::shared_ptr<ui::DisplayLink> link;
  std::weak_ptr<KZFPSLabel> weak;
  {
    // A zero width and height take the default 55 x 20, while the given origin stays.
    auto label = KZFPSLabel::make({10, 20, 0, 0});
    EXPECT_EQ(label->frame(), (ui::Rect{10, 20, 55, 20}));
    link = label->link();
    weak = label;
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(link->isValid());
  // Time moves on while the test still holds the link: no tick may reach the destroyed label.
  clock->advance(0.1);
}

TEST(KZTextDebugSwitcher, InstallsAndClearsTheSharedDebugDrawing) {
  KZTextDebugSwitcher::setDebugEnable(true);
  auto option = ui::TextDebugOption::shared();
  ASSERT_TRUE(option && option->needsDrawing());
  EXPECT_EQ(option->baselineColor, ui::Color::rgb(1, 0, 0));
  EXPECT_EQ(option->lineFillColor, ui::Color::rgb(0, 0.463, 1, 0.18));
  EXPECT_EQ(option->glyphBorderColor, ui::Color::rgb(1, 0.524, 0, 0.2));
  KZTextDebugSwitcher::setDebugEnable(false);
  option = ui::TextDebugOption::shared();
  // Off may mean no shared option at all or one that draws nothing; both pass.
  EXPECT_FALSE(option && option->needsDrawing());
}

}  // namespace
