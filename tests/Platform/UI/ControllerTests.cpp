#include "ScreenFixture.h"
#include "ui/NavigationController.h"
#include "ui/TabBarController.h"

using ui::View;
class ControllerTest : public ScreenFixture {};

TEST(View, SubviewsKeepOrderAndMoveBetweenParents) {
  auto a = View::make(), b = View::make(), c = View::make(), child = View::make();
  a->addSubview(b);
  a->addSubview(c);
  a->insertSubview(child, 0);
  EXPECT_EQ(a->subviews(), (std::vector<std::shared_ptr<View>>{child, b, c}));
  a->bringSubviewToFront(child);
  EXPECT_EQ(a->subviews().back(), child);
  b->addSubview(child);  // moves it
  EXPECT_EQ(a->subviews().size(), 2u);
  EXPECT_EQ(child->superview(), b);
  EXPECT_TRUE(child->isDescendantOf(*a));
  child->addSubview(a);  // would make a cycle: refused
  EXPECT_EQ(a->superview(), nullptr);
  child->removeFromSuperview();
  EXPECT_TRUE(b->subviews().empty());
  EXPECT_EQ(child->superview(), nullptr);
}

TEST(View, FrameSetsBoundsSizeAndAlphaIsClamped) {
  auto v = View::make({10, 20, 30, 40});
  EXPECT_EQ(v->bounds(), (ui::Rect{0, 0, 30, 40}));
  v->setFrame({1, 2, 3, 4});
  EXPECT_EQ(v->bounds().size, (ui::Size{3, 4}));
  v->setAlpha(1.5);
  EXPECT_EQ(v->alpha(), 1);
  v->setAlpha(-1);
  EXPECT_EQ(v->alpha(), 0);
}

TEST_F(ControllerTest, RootControllerLoadsOnceAndAppears) {
  auto screen = std::make_shared<CountingScreen>();
  window->setRootViewController(screen);
  EXPECT_EQ(screen->loads, 1);
  EXPECT_EQ(screen->view()->window(), window);
  EXPECT_EQ(screen->view()->frame(), window->bounds());
  EXPECT_EQ(screen->didAppear, 1);
  EXPECT_EQ(screen->loads, 1);
}

TEST_F(ControllerTest, NavigationSwapsTheTopViewWithAppearanceCalls) {
  auto first = std::make_shared<CountingScreen>(), second = std::make_shared<CountingScreen>();
  auto nav = ui::NavigationController::make(first);
  window->setRootViewController(nav);
  EXPECT_EQ(first->didAppear, 1);
  nav->pushViewController(second, true);
  EXPECT_EQ(nav->topViewController(), second);
  EXPECT_EQ(second->navigationController(), nav);
  EXPECT_EQ(first->didDisappear, 1);
  EXPECT_EQ(second->didAppear, 1);
  EXPECT_EQ(first->view()->window(), nullptr);
  EXPECT_EQ(second->view()->window(), window);

  EXPECT_EQ(nav->popViewController(true), second);
  EXPECT_EQ(nav->popViewController(true), nullptr);  // never the root
  EXPECT_EQ(second->didDisappear, 1);
  EXPECT_EQ(first->didAppear, 2);
  EXPECT_EQ(first->view()->window(), window);
  EXPECT_EQ(second->navigationController(), nullptr);
}

TEST_F(ControllerTest, TabsShowOnlyTheSelectedView) {
  auto a = std::make_shared<CountingScreen>(), b = std::make_shared<CountingScreen>();
  auto tabs = ui::TabBarController::make({a, b});
  window->setRootViewController(tabs);
  EXPECT_EQ(tabs->selectedViewController(), a);
  EXPECT_EQ(b->loads, 0);  // not loaded until selected
  tabs->setSelectedIndex(1);
  EXPECT_EQ(a->view()->window(), nullptr);
  EXPECT_EQ(b->view()->window(), window);
  EXPECT_EQ(a->didDisappear, 1);
  EXPECT_EQ(b->didAppear, 1);
  tabs->setSelectedIndex(7);  // ignored
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_EQ(b->tabBarController(), tabs);
}

TEST_F(ControllerTest, FullScreenPresentationTakesThePresenterOffScreenUntilDismissed) {
  auto root = std::make_shared<CountingScreen>(), modal = std::make_shared<CountingScreen>();
  auto nav = ui::NavigationController::make(root);
  window->setRootViewController(nav);
  bool presented = false;
  root->presentViewController(modal, true, [&] { presented = true; });  // from a child: the stack presents
  EXPECT_TRUE(presented);
  EXPECT_EQ(nav->presentedViewController(), modal);
  EXPECT_EQ(modal->presentingViewController(), nav);
  EXPECT_EQ(nav->view()->window(), nullptr);
  EXPECT_EQ(modal->view()->window(), window);
  EXPECT_EQ(root->didDisappear, 1);

  modal->dismissViewController(true);
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_EQ(nav->view()->window(), window);
  EXPECT_EQ(window->subviews().front(), nav->view());
  EXPECT_EQ(modal->view()->window(), nullptr);
  EXPECT_EQ(root->didAppear, 2);
}

TEST_F(ControllerTest, PresenterOffScreenPresentsNothing) {
  auto offScreen = std::make_shared<CountingScreen>(), modal = std::make_shared<CountingScreen>();
  bool called = false;
  offScreen->presentViewController(modal, false, [&] { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(offScreen->presentedViewController(), nullptr);
}
