/*
 * Checks when a progress notice goes away, with time moved by hand. Each test sets up the manual
 * clock before it shows the HUD, so a delayed hide fires only when the test advances the clock.
 * One test follows a text notice through its delay and its shown record; the other hides early and
 * checks that the pending hide has no further effect.
 */
#include "ScreenFixture.h"
#include "platform/Clock.h"
#include "ui/ProgressHUD.h"

using ui::ProgressHUD;
class NoticeTest : public ScreenFixture {};

TEST_F(NoticeTest, TextNoticeOnTheRootViewHidesAfterItsDelay) {
  platform::ManualClockGuard clock;
  auto screen = std::make_shared<CountingScreen>();
  window->setRootViewController(screen);

  // With no host given, the notice goes to the root controller's view, so that controller must be
  // set first.
  auto hud = ProgressHUD::showHUDAddedTo(nullptr, true);
  hud->setMode(ProgressHUD::Mode::Text);
  hud->setLabelText("网络状态不佳");
  hud->setOffset({0, ui::kProgressMaxOffset});
  hud->hideAnimated(true, 1);
  double shown = *hud->shownAt();

  ASSERT_EQ(ui::ShownRecord::shared().huds().size(), 1u);
  auto recorded = ui::ShownRecord::shared().lastHUD();
  EXPECT_EQ(recorded, hud);
  EXPECT_EQ(recorded->hostView(), screen->view());
  EXPECT_EQ(ProgressHUD::HUDForView(screen->view()), hud);
  EXPECT_TRUE(hud->isAtBottom());

  clock->advance(0.9);
  EXPECT_TRUE(hud->isShowing());
  clock->advance(0.2);
  EXPECT_FALSE(hud->isShowing());
  // The clock has moved 1.1 s, yet the hide is stamped at its due time of 1.0.
  EXPECT_DOUBLE_EQ(*hud->hiddenAt() - shown, 1.0);
  EXPECT_EQ(hud->superview(), nullptr);  // removed on hide
  EXPECT_EQ(hud->hostView(), screen->view());
  EXPECT_EQ(hud->labelText(), "网络状态不佳");
}

TEST_F(NoticeTest, HidingNowCancelsTheDelayedHideAndRunsTheCompletionOnce) {
  platform::ManualClockGuard clock;
  auto host = ui::View::make({0, 0, 100, 100});
  auto hud = ProgressHUD::showHUDAddedTo(host, false);
  EXPECT_EQ(hud->mode(), ProgressHUD::Mode::Indeterminate);
  int completions = 0;
  hud->completionBlock = [&] { ++completions; };
  hud->hideAnimated(false, 5);
  EXPECT_TRUE(ProgressHUD::hideHUDForView(host, false));
  double hiddenAt = *hud->hiddenAt();
  // Passes the five seconds at which the first hide was due.
  clock->advance(10);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(*hud->hiddenAt(), hiddenAt);
  EXPECT_FALSE(ProgressHUD::hideHUDForView(host, false));
}
