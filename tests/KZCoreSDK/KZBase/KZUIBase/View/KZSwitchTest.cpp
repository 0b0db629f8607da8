// The switch on the UI driver and the manual clock: its frames, its two looks, and the tap lock
// that every switch of the process shares.
#include <gtest/gtest.h>

#include "Golden.h"
#include "KZDeviceControlLoadingView.h"
#include "KZSwitch.h"
#include "ScreenFixture.h"
#include "platform/Clock.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/testing/UiDriver.h"

namespace {

// The lock belongs to the whole process, not to one switch, so it can outlast a test; set-up
// therefore moves the clock on by the full lock time.
class KZSwitchTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    driver = std::make_unique<ui::testing::UiDriver>(window);
    // Any lock left by an earlier test has run out.
    driver->advance(KZSwitch::kTapLockSeconds);
  }
  // Adds a switch to the window and counts its ValueChanged events. The action keeps a reference
  // to the counter, so the counter must live as long as events can arrive.
  std::shared_ptr<KZSwitch> addSwitch(ui::Rect frame, int& events) {
    auto s = KZSwitch::make(frame);
    s->addAction([&events](ui::Control&, ui::ControlEvent) { ++events; }, ui::ValueChanged);
    window->addSubview(s);
    return s;
  }
  platform::ManualClockGuard clock;
  std::unique_ptr<ui::testing::UiDriver> driver;
};

TEST_F(KZSwitchTest, FramesFollowTheRules) {
  // A switch too narrow for its height is widened to one and a half times the height: 30 * 1.5 =
  // 45. The next one, 60 wide, is already past that and keeps its width.
  EXPECT_EQ(KZSwitch::make({10, 10, 20, 30})->frame(), (ui::Rect{10, 10, 45, 30}));
  EXPECT_EQ(KZSwitch::make({5, 6, 60, 30})->frame(), (ui::Rect{5, 6, 60, 30}));
  // An empty size gives the default size, and the origin (7, 8) is dropped as well.
  EXPECT_EQ(KZSwitch::make({7, 8, 0, 0})->frame(), (ui::Rect{0, 0, ui::S(40), ui::S(20)}));
  EXPECT_EQ(KZSwitch::make()->frame(), (ui::Rect{0, 0, ui::S(40), ui::S(20)}));
  // On a wider screen the design points grow.
  ui::Screen::main().setBounds({0, 0, 414, 736});
  // The scale is 414 / 375 = 1.104, and results round up: 40 gives 44.16, so 45, and 20 gives
  // 22.08, so 23.
  EXPECT_EQ(KZSwitch::make()->frame(), (ui::Rect{0, 0, 45, 23}));
  // The main screen is shared by the process, and the numbers in other tests assume a width of
  // 375.
  ui::Screen::main().setBounds({0, 0, 375, 667});
}

TEST_F(KZSwitchTest, LooksOffThenOnWithoutEventsFromCode) {
  int events = 0;
  auto s = addSwitch({0, 0, 40, 20}, events);
  EXPECT_FALSE(s->isOn());
  // Off, the thumb is 6 points across, 5 from the left edge and centred in height: (20 - 6) / 2 =
  // 7.
  EXPECT_EQ(s->thumbView()->frame(), (ui::Rect{5, 7, 6, 6}));
  EXPECT_EQ(s->thumbView()->backgroundColor(), ui::Color::hex("#999999"));
  EXPECT_EQ(s->layer()->borderColor(), ui::Color::hex("#999999"));
  EXPECT_DOUBLE_EQ(s->layer()->cornerRadius(), 10);
  EXPECT_DOUBLE_EQ(s->layer()->borderWidth(), 1);
  EXPECT_TRUE(s->clipsToBounds());
  // The thumb takes no touches itself, so a tap on it counts as a tap on the switch.
  EXPECT_FALSE(s->thumbView()->isUserInteractionEnabled());

  s->setOn(true, false);
  // On, it is 10 across and ends 5 points from the right edge: 40 - 5 - 10 = 25.
  EXPECT_EQ(s->thumbView()->frame(), (ui::Rect{25, 5, 10, 10}));
  EXPECT_DOUBLE_EQ(s->thumbView()->layer()->cornerRadius(), 5);
  EXPECT_EQ(s->thumbView()->backgroundColor(), ui::Color::hex("#1E2539"));
  EXPECT_EQ(s->layer()->borderColor(), ui::Color::hex("#1E2539"));
  s->setOn(false);  // animated
  driver->advance(KZSwitch::kAnimationDuration);
  EXPECT_EQ(s->thumbView()->frame(), (ui::Rect{5, 7, 6, 6}));
  // Neither call to setOn sent an event; code that sets a switch must not expect its own handler
  // to run.
  EXPECT_EQ(events, 0);

  // The stored colours change nothing of the look.
  s->inactiveColor = ui::Color::hex("e6e6e6");
  s->onTintColor = ui::Color::white();
  s->layoutIfNeeded();
  EXPECT_EQ(s->thumbView()->backgroundColor(), ui::Color::hex("#999999"));
}

TEST_F(KZSwitchTest, ThumbMovesOverAFifteenHundredthsLinearAnimation) {
  int events = 0;
  auto s = addSwitch({0, 0, 40, 20}, events);
  s->setOn(true, true);
  driver->advance(0.075);
  // Halfway along a linear curve from x 5 to x 25.
  EXPECT_NEAR(s->thumbView()->layer()->presentationFrame().origin.x, 15, 0.5);
  // In all 0.155 s have passed, just over the 0.15 s of the animation, so the thumb rests at its
  // end.
  driver->advance(0.08);
  EXPECT_NEAR(s->thumbView()->layer()->presentationFrame().origin.x, 25, 1e-6);
}

TEST_F(KZSwitchTest, TapLockIsSharedByEverySwitchForThreeQuarters) {
  int eventsA = 0, eventsB = 0;
  auto a = addSwitch({20, 100, 60, 30}, eventsA);
  auto b = addSwitch({20, 200, 60, 30}, eventsB);
  ASSERT_TRUE(driver->tap(a));
  EXPECT_TRUE(a->isOn());
  EXPECT_EQ(eventsA, 1);
  EXPECT_TRUE(KZSwitch::isTapLocked());
  // Within 0.75 s neither switch takes a tap.
  ASSERT_TRUE(driver->tap(a));
  ASSERT_TRUE(driver->tap(b));
  EXPECT_TRUE(a->isOn());
  EXPECT_FALSE(b->isOn());
  EXPECT_EQ(eventsA + eventsB, 1);
  driver->advance(KZSwitch::kTapLockSeconds);
  // The lock is over at exactly kTapLockSeconds, not a moment after, as the clock moved by just
  // that much.
  EXPECT_FALSE(KZSwitch::isTapLocked());
  ASSERT_TRUE(driver->tap(b));
  EXPECT_TRUE(b->isOn());
  EXPECT_EQ(eventsB, 1);
}

TEST_F(KZSwitchTest, ExportedFunctionReturnsZero) { EXPECT_EQ(createKZSwitch(), 0); }

}  // namespace

namespace {

TEST_F(KZSwitchTest, PictureOfBothLooksAndTheLoadingDots) {
  int events = 0;
  auto host = ui::View::make({0, 0, 200, 60});
  host->setBackgroundColor(ui::Color::white());
  auto off = addSwitch({20, 20, 40, 20}, events);
  auto on = addSwitch({80, 20, 40, 20}, events);
  on->setOn(true, false);
  // addSwitch put both switches in the window; they are added to the host here because only the
  // host is rendered.
  host->addSubview(off);
  host->addSubview(on);
  auto dots = KZDeviceControlLoadingView::make({135, 0, ui::S(60), ui::S(60)});
  host->addSubview(dots);
  clock->advance(0.1);  // a third of the way into the growing wave
  auto picture = ui::render(*host, 2);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(kztest::matchesGolden(*picture, "tests/KZCoreSDK/KZBase/KZUIBase/View/golden/switch.png"));
}

}  // namespace
