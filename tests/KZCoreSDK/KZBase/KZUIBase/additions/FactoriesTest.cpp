// The button, label and bar-button factories: frames, states and the version rule.
#include <gtest/gtest.h>

#include "KZBarButtonItemCategory.h"
#include "ZQButtonCategory.h"
#include "ZQImageCategory.h"
#include "ZQLabelCategory.h"
#include "platform/Settings.h"
#include "ui/Canvas.h"
#include "ui/Screen.h"
#include "ui/TextEngine.h"

namespace {

// A black test image whose side in pixels equals the number given, so tests can tell images apart
// by pixelWidth().
std::shared_ptr<ui::Image> square(double side) {
  auto canvas = ui::Canvas::make({side, side}, false, 1);
  canvas->fillRect({0, 0, side, side}, ui::Color::black());
  return canvas->makeImage();
}

// The tests set the system version in the process-wide settings, so tear-down puts the host's
// values back; otherwise a test that ran later would see the last version set here. The fixed text
// metrics last as long as each test.
class FactoriesTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::Settings::shared().resetHostValues(); }
  static void version(const std::string& v) { platform::Settings::shared().set("KZ_SYSTEM_VERSION", v); }
  ui::ScopedTextEngine fixed{ui::TextEngine::fixedMetrics()};
};

TEST_F(FactoriesTest, ButtonsTakeTitleTargetTagAndBackgrounds) {
  int taps = 0;
  // The owner is only a lifetime token: its value is not used, but the handler runs only while it
  // exists.
  auto owner = std::make_shared<int>(0);
  auto button = ZQButtonCategory::buttonWithType(
      ui::Button::Type::Custom, "OK", {1, 2, 60, 30}, square(4), square(5), owner,
      [&taps](ui::Control&, ui::ControlEvent) { ++taps; }, 7);
  EXPECT_EQ(button->frame(), (ui::Rect{1, 2, 60, 30}));
  EXPECT_EQ(button->title(ui::Normal), "OK");
  EXPECT_EQ(button->titleLabel()->font(), ui::Font::boldSystemFont(15));
  EXPECT_EQ(button->tag(), 7);
  EXPECT_EQ(button->backgroundImage(ui::Normal)->pixelWidth(), 4);
  EXPECT_EQ(button->backgroundImage(ui::Highlighted)->pixelWidth(), 5);
  button->sendActions(ui::TouchUpInside);
  EXPECT_EQ(taps, 1);
  owner.reset();  // the target is held weakly
  button->sendActions(ui::TouchUpInside);
  EXPECT_EQ(taps, 1);

  // A title of no characters counts as none: the title font stays the platform's.
  auto plain = ZQButtonCategory::buttonWithType(ui::Button::Type::Custom, "", {}, nullptr, nullptr, {}, nullptr, 0);
  // The empty title is not stored as an empty string; the button reports no title at all.
  EXPECT_FALSE(plain->title(ui::Normal));
  EXPECT_NE(plain->titleLabel()->font(), ui::Font::boldSystemFont(15));
  EXPECT_FALSE(plain->backgroundImage(ui::Normal));
  // This overload takes one more image, which becomes the button's content and not its background.
  auto withContent = ZQButtonCategory::buttonWithType(ui::Button::Type::Custom, std::nullopt, {}, square(3), nullptr,
                                                      nullptr, {}, nullptr, 0);
  EXPECT_EQ(withContent->image(ui::Normal)->pixelWidth(), 3);
}

TEST_F(FactoriesTest, BackgroundButtonsAndColours) {
  auto button = ZQButtonCategory::buttonWithBackgroundImage(square(24), square(25));
  // The button takes its size from the normal image, 24, not from the highlighted one, 25.
  EXPECT_EQ(button->frame().size, (ui::Size{24, 24}));
  EXPECT_EQ(button->backgroundImage(ui::Highlighted)->pixelWidth(), 25);
  // The colour is set as a one-pixel background image, so it replaces the highlighted image given
  // before.
  ZQButtonCategory::zq_setBackgroundColor(*button, ui::Color::rgb(1, 0, 0), ui::Highlighted);
  auto red = button->backgroundImage(ui::Highlighted);
  EXPECT_EQ(red->size(), (ui::Size{1, 1}));
  // Red shows up in the third field, so a pixel does not start with red; the fourth is full
  // opacity.
  EXPECT_EQ(red->pixelAt(0, 0), (ui::Image::Pixel{0, 0, 255, 255}));
}

TEST_F(FactoriesTest, LabelsAreSizedToTheirTextAndKeepTheirOrigin) {
  auto label = ZQLabelCategory::labelWithText("abcd", ui::Font::systemFont(10), 10, 20);
  // At 10 points each letter is 5 wide, so four letters give 20 by 10.
  EXPECT_EQ(label->frame(), (ui::Rect{10, 20, 20, 10}));
  EXPECT_EQ(label->textColor(), ui::Color::black());
  EXPECT_EQ(label->backgroundColor(), ui::Color::clear());
  ZQLabelCategory::setLableText(*label, "abcdefgh");
  EXPECT_EQ(label->frame().origin, (ui::Point{10, 20}));
  // Eight letters give 8 * 5 = 40: a new text sizes the label again without moving it.
  EXPECT_DOUBLE_EQ(label->frame().width(), 40);

  auto shadowed =
      ZQLabelCategory::labelWithFrame({0, 0, 50, 20}, "x", ui::Color::white(), ui::Font::systemFont(12), 3, true);
  EXPECT_EQ(shadowed->shadowColor(), ui::Color::black());
  EXPECT_EQ(shadowed->shadowOffset(), (ui::Size{0, 1}));
  EXPECT_EQ(shadowed->textAlignment(), ui::TextAlignment::Left);
  EXPECT_EQ(shadowed->tag(), 3);
  EXPECT_FALSE(shadowed->isOpaque());
}

TEST_F(FactoriesTest, BarItemsFollowTheVersionRule) {
  version("8.0");
  // Without an image there is no item, even though a title was given.
  EXPECT_FALSE(KZBarButtonItemCategory::barButtonItemWithImage(nullptr, nullptr, {30, 30}, "Done"));
  auto text = KZBarButtonItemCategory::barButtonItemWithImage(square(20), nullptr, {30, 30}, "Done");
  ASSERT_TRUE(text);
  // From 7.0 on a title makes a plain text item, and the image does not turn into a custom view.
  EXPECT_FALSE(text->customView());
  EXPECT_EQ(text->title, "Done");
  EXPECT_EQ(text->tintColor, ui::Color::white());
  EXPECT_EQ(text->titleTextAttributes(ui::Normal)->font, ui::Font::systemFont(16));

  // Without a title the item wraps a button even on a new version, and the button takes the size
  // passed in.
  auto custom = KZBarButtonItemCategory::barButtonItemWithImage(square(20), square(20), {30, 40}, std::nullopt);
  auto button = std::dynamic_pointer_cast<ui::Button>(custom->customView());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->frame(), (ui::Rect{0, 0, 30, 40}));
  EXPECT_TRUE(button->isExclusiveTouch());
  EXPECT_EQ(button->image(ui::Highlighted)->pixelWidth(), 20);

  // Below 7.0 even a title makes a custom button, as wide as the title when that is wider.
  version("6.1");
  EXPECT_FALSE(KZBarButtonItemCategory::passesVersionTest());
  auto old = KZBarButtonItemCategory::barButtonItemWithImage(square(20), nullptr, {10, 10}, "abcdef");
  auto oldButton = std::dynamic_pointer_cast<ui::Button>(old->customView());
  ASSERT_TRUE(oldButton);
  // Six letters of 8 points make 48, and the line is 16 high; both exceed the 10 by 10 asked for.
  EXPECT_EQ(oldButton->frame(), (ui::Rect{0, 0, 48, 16}));
  version("10.3");
  // Versions must be compared as numbers: as text, "10.3" would sort before "7.0" and fail.
  EXPECT_TRUE(KZBarButtonItemCategory::passesVersionTest());
}

TEST_F(FactoriesTest, SideItemsWidenForLongTitles) {
  version("6.0");
  // "abcde" is 40 points wide in the system font of 16.
  auto width = [](double given, bool left) {
    auto item = KZBarButtonItemCategory::barButtonItemWithImage(square(20), nullptr, {given, 30}, "abcde", left);
    return item->customView()->frame().width();
  };
  // A right item whose given width just equals the title's 40 becomes 6 wider, while 50 is enough
  // and stays. A left item gets 10 more.
  EXPECT_DOUBLE_EQ(width(40, false), 46);
  EXPECT_DOUBLE_EQ(width(50, false), 50);
  EXPECT_DOUBLE_EQ(width(40, true), 50);
  version("9.0");
  auto left = KZBarButtonItemCategory::barButtonItemWithImage(square(20), nullptr, {40, 30}, "abcde", true);
  // From 7.0 on there is no button to widen, so the title is shifted instead: by 7 for a left item
  // and by -3 for a right one.
  EXPECT_EQ(left->titlePositionAdjustment(), (ui::Size{7, 0}));
  auto right = KZBarButtonItemCategory::barButtonItemWithImage(square(20), nullptr, {40, 30}, "abcde", false);
  EXPECT_EQ(right->titlePositionAdjustment(), (ui::Size{-3, 0}));
}

TEST_F(FactoriesTest, TargetsReachTheCustomButtonOrTheItem) {
  version("6.0");
  auto item = KZBarButtonItemCategory::barButtonItemWithImage(square(20), nullptr, {30, 30}, "x");
  auto owner = std::make_shared<int>(0);
  int first = 0, second = 0;
  KZBarButtonItemCategory::setTarget(*item, owner, [&first](ui::BarButtonItem&) { ++first; });
  // A second target replaces the first; if both were kept, one tap would run two handlers.
  KZBarButtonItemCategory::setTarget(*item, owner, [&second](ui::BarButtonItem&) { ++second; });
  auto button = std::dynamic_pointer_cast<ui::Button>(item->customView());
  // The event is sent to the inner button, yet the handler receives the bar item, so setTarget
  // links the two.
  button->sendActions(ui::TouchUpInside);
  EXPECT_EQ(first, 0);  // replaced
  EXPECT_EQ(second, 1);
  // The new title goes to the button inside the item, which is what the user sees.
  KZBarButtonItemCategory::setCustomViewTitle(*item, "y");
  EXPECT_EQ(button->title(ui::Normal), "y");

  auto plain = ui::BarButtonItem::withTitle("t");
  int plainTaps = 0;
  // With no custom view the handler is kept by the item itself and runs through performAction.
  KZBarButtonItemCategory::setTarget(*plain, owner, [&plainTaps](ui::BarButtonItem&) { ++plainTaps; });
  plain->performAction();
  EXPECT_EQ(plainTaps, 1);
  auto pixel = KZBarButtonItemCategory::createImageWithColor(ui::Color::white());
  EXPECT_EQ(pixel->pixelWidth(), 1);
  EXPECT_EQ(pixel->scale(), 1);
}

}  // namespace
