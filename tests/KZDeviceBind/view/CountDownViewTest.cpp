/*
 * Drives the countdown ring in a key window under a manual clock and checks its label, callbacks,
 * tick count and circle layers. A test makes a ring through the fixture, starts it, then moves
 * time in steps that also drain the main run loop, since ticks arrive through that loop. The
 * callbacks bump counters in the fixture, which lets a test tell a countdown that ended from one
 * that was removed or dropped.
 */
#include <gtest/gtest.h>

#include "BindRing.h"
#include "WQCountDownView.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {

class CountDownViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Screen::main().setBounds({0, 0, 375, 667});
    window = ui::Window::make({0, 0, 375, 667});
    window->makeKeyAndVisible();
  }
  std::shared_ptr<WQCountDownView> makeRing(int64_t total) {
    auto ring = WQCountDownView::make(
        {100, 100, 80, 80}, total, 2.0, ui::Color::hex("000000"), [this] { ++starts; }, [this] { ++completions; });
    window->addSubview(ring);
    return ring;
  }
  // Advances first and drains after, so work that fell due in the jump runs before the caller
  // looks; the zero wait ends the loop once nothing is ready.
  void step(double s) {
    clock->advance(s);
    while (platform::RunLoop::main().runOnce(0)) {
    }
  }
  // The fallback text tells a label that was never set from one set to an empty string.
  std::string label(const WQCountDownView& ring) const { return ring.countLabel()->text().value_or("<none>"); }

  // Declared before the window, so it is destroyed after it and the clock stays manual while the
  // fixture lets go of its views.
  platform::ManualClockGuard clock;
  std::shared_ptr<ui::Window> window;
  int starts = 0, completions = 0;
};

TEST_F(CountDownViewTest, CountsDownFromTheTotalAndEndsHiddenAfterTheWholeTime) {
  auto ring = makeRing(90);
  EXPECT_EQ(label(*ring), "<none>");  // empty until the first tick
  ring->startCountDown();
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(ring->isCountingDown());
  ASSERT_TRUE(kzbindtest::waitForTicks(*ring, 1));
  EXPECT_EQ(label(*ring), "90s");  // at once, before the clock moves

  ASSERT_TRUE(kzbindtest::advanceRing(ring, 89, [this](double s) { step(s); }));
  EXPECT_EQ(label(*ring), "1s");
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(ring->isHidden());

  ASSERT_TRUE(kzbindtest::advanceRing(ring, 1, [this](double s) { step(s); }));
  EXPECT_EQ(completions, 1);  // 90 s after the start
  EXPECT_TRUE(ring->isHidden());
  EXPECT_FALSE(ring->isCountingDown());
  EXPECT_TRUE(ring->progressLayer()->animationForKey("group") == nullptr);

  // Nothing ticks after the end.
  step(5);
  // The first tick shows 90s, 89 more lead down to 1s and the last one ends the countdown: 1 + 89
  // + 1 = 91.
  EXPECT_EQ(ring->ticksHandled(), 91);
  EXPECT_EQ(completions, 1);
}

TEST_F(CountDownViewTest, ARemovedRingStopsTickingAndNeverCompletes) {
  auto ring = makeRing(3);
  ring->startCountDown();
  ASSERT_TRUE(kzbindtest::advanceRing(ring, 1, [this](double s) { step(s); }));
  EXPECT_EQ(label(*ring), "2s");
  ring->removeFromSuperview();
  EXPECT_FALSE(ring->hasCompleteBlock());
  for (int i = 0; i < 5; ++i) step(1);
  // Let any tick that was already on its way land.
  platform::RunLoop::main().runUntil([] { return false; }, 0.1);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(label(*ring), "2s");
  // Tick 1 showed 3s and tick 2 showed 2s; a tick landing after the removal must not count.
  EXPECT_LE(ring->ticksHandled(), 2);
}

TEST_F(CountDownViewTest, ARingDroppedWhileTickingGoesQuietly) {
  std::weak_ptr<WQCountDownView> weak;
  {
    auto ring = makeRing(5);
    ring->startCountDown();
    ASSERT_TRUE(kzbindtest::waitForTicks(*ring, 1));
    weak = ring;
    ring->removeFromSuperview();
  }
  // The window and the local pointer have both let go, so a ring still alive here would be held by
  // its own ticking.
  EXPECT_TRUE(weak.expired());
  for (int i = 0; i < 6; ++i) step(1);
  platform::RunLoop::main().runUntil([] { return false; }, 0.1);
  EXPECT_EQ(completions, 0);
}

TEST_F(CountDownViewTest, AZeroTotalShowsNothingAndNeverEnds) {
  auto ring = makeRing(0);
  ring->startCountDown();
  for (int i = 0; i < 3; ++i) step(1);
  platform::RunLoop::main().runUntil([] { return false; }, 0.05);
  EXPECT_EQ(label(*ring), "<none>");
  EXPECT_EQ(ring->ticksHandled(), 0);
  EXPECT_EQ(completions, 0);
  // With a total of 0 the ring stays marked as running although no tick is handled.
  EXPECT_TRUE(ring->isCountingDown());
}

TEST_F(CountDownViewTest, LooksLikeARingWithTheSecondsInTheMiddle) {
  auto ring = makeRing(90);
  EXPECT_EQ(ring->countLabel()->font().name, "Helvetica-Light");
  EXPECT_DOUBLE_EQ(ring->countLabel()->font().pointSize, 20);  // a quarter of 80
  for (auto& layer : {ring->bgCircleLayer(), ring->progressLayer()}) {
    EXPECT_DOUBLE_EQ(layer->lineWidth(), 2.0);
    EXPECT_EQ(layer->lineCap, ui::ShapeLayer::LineCap::Round);
  }
  EXPECT_DOUBLE_EQ(ring->progressLayer()->strokeEnd(), 0);
  EXPECT_DOUBLE_EQ(ring->bgCircleLayer()->strokeEnd(), 1);
  ring->startCountDown();
  ASSERT_TRUE(kzbindtest::advanceRing(ring, 45, [this](double s) { step(s); }));
  // Half way, the arc has grown half around.
  auto end = ring->progressLayer()->presentationValue("strokeEnd");
  ASSERT_TRUE(std::holds_alternative<double>(end));
  EXPECT_NEAR(std::get<double>(end), 0.5, 0.02);
  ring->setBackgroundColor(ui::Color::white());
  ASSERT_TRUE(ui::render(*ring, 2)->writePNG(::testing::TempDir() + "count-down-ring.png"));
}

}  // namespace
