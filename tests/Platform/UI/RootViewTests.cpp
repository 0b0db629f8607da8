/*
 * Pins down which view ProgressHUD::rootView() picks to carry a notice. Each test arranges
 * controllers in the window, then compares the answer with the view of one of them, or with null.
 * The search starts at the window's root controller, goes through a tab controller and a
 * navigation stack to the screen on show, and prefers a presented controller. Setting the root
 * controller comes before any push, presentation or removal of a view, since the answer depends on
 * what is in the window at the time of the call.
 */
#include "ScreenFixture.h"
#include "ui/NavigationController.h"
#include "ui/ProgressHUD.h"
#include "ui/TabBarController.h"

using ui::ProgressHUD;
class RootViewTest : public ScreenFixture {};

TEST(RootView, NothingWithoutDelegateWindowOrRoot) {
  ui::Application::shared().setDelegate(nullptr);
  EXPECT_EQ(ProgressHUD::rootView(), nullptr);
  auto delegate = std::make_shared<ui::ApplicationDelegate>();
  ui::Application::shared().setDelegate(delegate);
  EXPECT_EQ(ProgressHUD::rootView(), nullptr);  // no window
  delegate->setWindow(ui::Window::make({0, 0, 10, 10}));
  EXPECT_EQ(ProgressHUD::rootView(), nullptr);  // no root controller
  // The application object is shared by the whole process, so this test's delegate is not left
  // installed.
  ui::Application::shared().setDelegate(nullptr);
}

TEST_F(RootViewTest, TabWithStackShowingATableGivesTheStacksView) {
  auto table = std::make_shared<CountingScreen>(true);
  auto nav = ui::NavigationController::make(table);
  window->setRootViewController(ui::TabBarController::make({nav}));
  // Two containers are passed on the way down, but the search stops at the stack because its top
  // screen shows a table.
  EXPECT_EQ(ProgressHUD::rootView(), nav->view());
}

TEST_F(RootViewTest, StackShowingAPlainScreenGivesThatScreensView) {
  auto first = std::make_shared<CountingScreen>(), plain = std::make_shared<CountingScreen>();
  auto nav = ui::NavigationController::make(first);
  window->setRootViewController(nav);
  nav->pushViewController(plain, false);
  EXPECT_EQ(ProgressHUD::rootView(), plain->view());
}

TEST_F(RootViewTest, TabWhoseSelectedViewIsOffScreenStaysTheCandidate) {
  auto tabScreen = std::make_shared<CountingScreen>();
  auto tabs = ui::TabBarController::make({tabScreen});
  window->setRootViewController(tabs);
  // The tab stays selected while its view has left the window, so the search cannot go below the
  // tab controller.
  tabScreen->view()->removeFromSuperview();
  EXPECT_EQ(ProgressHUD::rootView(), tabs->view());
}

TEST_F(RootViewTest, FullScreenPresentationGivesThePresentedView) {
  auto root = std::make_shared<CountingScreen>();
  window->setRootViewController(root);
  auto modal = std::make_shared<CountingScreen>();
  root->presentViewController(modal, false);
  EXPECT_EQ(ProgressHUD::rootView(), modal->view());
  // The root presents one controller at a time, so the first has to go before the stack can be
  // presented.
  modal->dismissViewController(false);

  // A presented stack gives its top screen, or its own view when the top scrolls.
  auto plain = std::make_shared<CountingScreen>();
  auto stack = ui::NavigationController::make(plain);
  root->presentViewController(stack, false);
  EXPECT_EQ(ProgressHUD::rootView(), plain->view());
  stack->pushViewController(std::make_shared<CountingScreen>(true), false);
  EXPECT_EQ(ProgressHUD::rootView(), stack->view());
}

TEST_F(RootViewTest, OnlyOneLevelOfPresentationIsFollowed) {
  auto root = std::make_shared<CountingScreen>();
  window->setRootViewController(root);
  auto first = std::make_shared<CountingScreen>(), second = std::make_shared<CountingScreen>();
  root->presentViewController(first, false);
  first->presentViewController(second, false);
  EXPECT_EQ(ProgressHUD::rootView(), first->view());
}

TEST_F(RootViewTest, RootOffScreenWithNothingPresentedShowsNoNotice) {
  auto root = std::make_shared<CountingScreen>();
  window->setRootViewController(root);
  root->view()->removeFromSuperview();
  EXPECT_EQ(ProgressHUD::rootView(), nullptr);
  // A null host comes from rootView() in just this state. The caller still gets an object, but it
  // is neither attached to a view nor recorded as shown.
  auto hud = ProgressHUD::showHUDAddedTo(nullptr, true);
  ASSERT_NE(hud, nullptr);  // callers may still set its text safely
  EXPECT_FALSE(hud->isShowing());
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_TRUE(ui::ShownRecord::shared().huds().empty());
}
