#pragma once
// A stack of screens: the top one's view fills the navigation controller's view, under a
// navigation bar (NavigationBar) placed below the status bar. Pushing and popping move screens
// with the appearance calls of ViewController.h; an animated move ends after
// kTransitionDuration on the clock, and a new move first ends the one in progress.
//
// A screen pushed twice (already on a stack or shown elsewhere) and a pop with one screen are
// refused with a warning. The swipe-back gesture (a pan from the left edge) pops the top screen
// when it is released past half the width or thrown to the right; it asks the top screen's
// shouldPanPop first: NO refuses it, YES or no answer allows it.
#include <memory>
#include <vector>

#include "ui/NavigationBar.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/ViewController.h"

namespace ui {

class Transition;

class NavigationController : public ViewController {
 public:
  static std::shared_ptr<NavigationController> make(std::shared_ptr<ViewController> root = nullptr);
  NavigationController();
  ~NavigationController() override;

  // The stack, bottom first.
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
  void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers, bool animated = false);
  void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
  // Pops the top screen (never the root) and gives it back, or nothing.
  std::shared_ptr<ViewController> popViewController(bool animated);
  // Pops down to a screen of the stack; gives back the screens popped (top last).
  std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller,
                                                                   bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
  std::shared_ptr<ViewController> topViewController() const;
  // The controller presented over the top one, else the top one.
  std::shared_ptr<ViewController> visibleViewController() const;
  // Whether a push, pop or swipe is moving screens now.
  bool isTransitioning() const;

  const std::shared_ptr<NavigationBar>& navigationBar() const { return bar_; }
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated);
  const std::shared_ptr<ScreenEdgePanGestureRecognizer>& interactivePopGestureRecognizer() const { return swipe_; }

 protected:
  std::vector<std::shared_ptr<ViewController>> visibleChildren() const override;
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  class SwipeDelegate;
  // Moves from one top to another: will-calls now, did-calls when the transition ends.
  void moveTop(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to, bool forward,
               bool animated);
  void showBarItem();
  void placeBar();
  void finishMove();
  void handleSwipe(PanGestureRecognizer& pan);
  bool swipeAllowed() const;

  std::shared_ptr<NavigationBar> bar_;
  bool barHidden_ = false;
  std::shared_ptr<Transition> move_;
  std::shared_ptr<ScreenEdgePanGestureRecognizer> swipe_;
  std::shared_ptr<SwipeDelegate> swipeDelegate_;
  // The swipe in progress: the screen leaving and the one beneath it.
  std::shared_ptr<ViewController> swipeFrom_, swipeTo_;
};

}  // namespace ui
