// The loading indicator: one held HUD whoever calls, and the view's eight dots in their wave.
#include <gtest/gtest.h>

#include <thread>

#include "KZDeviceControlLoadingView.h"
#include "ScreenFixture.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/testing/UiDriver.h"

namespace {

// Drives the shared indicator through its static calls and the dot view through instances the
// tests make themselves. A fresh root controller in the fixture window gives the HUD a place to
// attach, so tests can compare what the class holds with what hangs in the view tree. Time stands
// on a manual clock, so dot sizes are read at chosen instants. The remaining tests follow the
// display link: its end with the view, and its start on the main run loop.
class LoadingViewTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    driver = std::make_unique<ui::testing::UiDriver>(window);
  }
  // The held indicator is static and would outlast the test, so it is hidden and the driver
  // settled while the window still exists.
  void TearDown() override {
    KZDeviceControlLoadingView::hide();
    driver->settle();
    ScreenFixture::TearDown();
  }
  // Counts direct subviews of the root view, which is where show() attaches the HUD.
  size_t hudsOnRoot() const {
    size_t n = 0;
    for (auto& v : root->view()->subviews())
      if (std::dynamic_pointer_cast<ui::ProgressHUD>(v)) ++n;
    return n;
  }
  platform::ManualClockGuard clock;
  std::shared_ptr<ui::ViewController> root;
  std::unique_ptr<ui::testing::UiDriver> driver;
};

TEST_F(LoadingViewTest, OneIndicatorWhoeverCallsAndNoneAfterHide) {
  KZDeviceControlLoadingView::show();
  auto held = KZDeviceControlLoadingView::heldIndicator();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->mode(), ui::ProgressHUD::Mode::Indeterminate);
  EXPECT_EQ(held->hostView(), root->view());
  KZDeviceControlLoadingView::show();
  EXPECT_EQ(KZDeviceControlLoadingView::heldIndicator(), held);
  EXPECT_EQ(hudsOnRoot(), 1u);
  KZDeviceControlLoadingView::hide();
  // Hiding may still be under way when hide() returns; settling first lets the count reach zero.
  driver->settle();
  EXPECT_FALSE(KZDeviceControlLoadingView::heldIndicator());
  EXPECT_EQ(hudsOnRoot(), 0u);
  EXPECT_FALSE(held->isShowing());
  KZDeviceControlLoadingView::hide();  // nothing held: nothing happens
  EXPECT_EQ(hudsOnRoot(), 0u);
}

TEST_F(LoadingViewTest, WithoutAWindowShowDoesNothing) {
  ui::Application::shared().setDelegate(nullptr);
  KZDeviceControlLoadingView::show();
  EXPECT_FALSE(KZDeviceControlLoadingView::heldIndicator());
}

TEST_F(LoadingViewTest, DotsSitOnTheCircleAndFollowTheWave) {
  auto view = KZDeviceControlLoadingView::make({0, 0, 60, 60});
  EXPECT_EQ(view->intrinsicContentSize(), (ui::Size{ui::S(60), ui::S(60)}));
  ASSERT_EQ(view->imageViews().size(), 8u);
  EXPECT_TRUE(view->imageViews()[0]->image());
  // Dot 0 at the top, dot 2 at the right: radius (60 - 12) / 2 = 24 about (30, 30).
  EXPECT_NEAR(view->imageViews()[0]->center().x, 30, 1e-9);
  EXPECT_NEAR(view->imageViews()[0]->center().y, 6, 1e-9);
  EXPECT_NEAR(view->imageViews()[2]->center().x, 54, 1e-9);
  EXPECT_NEAR(view->imageViews()[2]->center().y, 30, 1e-9);
  ASSERT_TRUE(view->timer() && view->timer()->isValid());

  // The link fires every 1/60 s; after 0.05 s (three frames) dot 0 has grown by two thirds or more.
  clock->advance(3.0 / 60);
  const double dot0 = view->imageViews()[0]->bounds().width();
  EXPECT_GT(dot0, 9 + 2.0 - 1e-9);
  // The wave has not reached the last dot after 0.05 s, so it keeps its small size of 9 while dot
  // 0 is already above 11.
  EXPECT_NEAR(view->imageViews()[7]->bounds().width(), 9, 1e-9);
  EXPECT_NEAR(view->imageViews()[0]->center().y, 6, 1e-9);  // still centred on its place
  // Into the second cycle: all dots start large.
  clock->advance(0.3 - 3.0 / 60 + 1.0 / 120);
  // The clock now stands at 0.3 s plus half a frame, so the 18th tick has surely fired and the
  // 19th has not.
  for (auto& dot : view->imageViews()) EXPECT_NEAR(dot->bounds().width(), 12, 1e-9);
}

TEST_F(LoadingViewTest, DisplayLinkNeitherKeepsTheViewNorOutlivesIt) {
  std::weak_ptr<KZDeviceControlLoadingView> weak;
  // A strong reference to the link outlives the view on purpose: the test can then ask whether the
  // view's end invalidated it.
  std::shared_ptr<ui::DisplayLink> link;
  {
    auto view = KZDeviceControlLoadingView::make();
    weak = view;
    link = view->timer();
  }
  EXPECT_TRUE(weak.expired());
  ASSERT_TRUE(link);
  EXPECT_FALSE(link->isValid());
  clock->advance(0.1);  // nothing fires on a destroyed view
}

TEST_F(LoadingViewTest, ViewMadeOffTheMainThreadStartsAnimatingOnIt) {
  std::shared_ptr<KZDeviceControlLoadingView> view;
  std::thread([&] { view = KZDeviceControlLoadingView::make(); }).join();
  ASSERT_TRUE(view);
  // Joining the thread does not run the main loop, so the link cannot have started yet; runUntil
  // below gives it the chance.
  EXPECT_FALSE(view->timer());
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return view->timer() != nullptr; }, 5));
  EXPECT_TRUE(view->timer()->isValid());
}

}  // namespace
