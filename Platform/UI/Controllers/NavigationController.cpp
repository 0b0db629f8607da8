/*
 * Keeps a stack of screens and shows the top one beneath a bar. Push, pop and set let a running
 * move finish, since its end steps look at the current top, then change the child list and hand
 * the old and new top to moveTop. That redraws the bar, places the views and starts a Transition
 * whose end steps take the covered or popped view away. The swipe moves the same views by hand and
 * leaves the stack alone until the drag ends. move_ and swipeFrom_ mark a change in progress, and
 * a new swipe is refused meanwhile.
 */
#include "ui/NavigationController.h"

#include <algorithm>
#include <cmath>

#include "Transition.h"
#include "ui/Application.h"
#include "ui/Diagnostics.h"

namespace ui {

// The swipe-back gesture asks the navigation controller (held weakly) whether it may begin.
class NavigationController::SwipeDelegate : public GestureRecognizerDelegate {
 public:
  explicit SwipeDelegate(std::weak_ptr<NavigationController> nav) : nav_(std::move(nav)) {}
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
    auto nav = nav_.lock();
    return nav && nav->swipeAllowed();
  }

 private:
  std::weak_ptr<NavigationController> nav_;
};

std::shared_ptr<NavigationController> NavigationController::make(std::shared_ptr<ViewController> root) {
  auto nav = std::make_shared<NavigationController>();
  // Done after make_shared and not in the constructor, because adding a child and building the
  // bar's handlers need a shared_ptr that already owns the controller. A null root leaves the
  // stack empty.
  if (root) nav->setViewControllers({std::move(root)});
  return nav;
}

NavigationController::NavigationController() : bar_(NavigationBar::make()) {}

NavigationController::~NavigationController() {
  if (move_) move_->finish();
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
  const auto& stack = viewControllers();
  return stack.empty() ? nullptr : stack.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
  if (auto presented = presentedViewController()) return presented;
  return topViewController();
}

// move_ may still hold a transition that has ended, since an unanimated one runs its end steps
// before moveTop stores it, so isRunning is asked too. During a drag there is no transition yet
// and swipeFrom_ stands for it.
bool NavigationController::isTransitioning() const { return (move_ && move_->isRunning()) || swipeFrom_; }

std::vector<std::shared_ptr<ViewController>> NavigationController::visibleChildren() const {
  auto top = topViewController();
  if (!top) return {};
  return {top};
}

void NavigationController::viewDidLoad() {
  auto container = view();
  if (auto top = topViewController()) {
    auto topView = top->view();
    topView->setFrame(container->bounds());
    topView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    container->addSubview(topView);
  }
  container->addSubview(bar_);
  bar_->setHidden(barHidden_);
  // This controller holds the bar and the recognizer, so their callbacks hold it weakly; a
  // shared_ptr would form a cycle and neither side would be freed.
  std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
  bar_->backAction = [weak] {
    if (auto nav = weak.lock()) nav->popViewController(true);
  };
  swipe_ = ScreenEdgePanGestureRecognizer::make();
  swipe_->name = "swipe back";
  swipeDelegate_ = std::make_shared<SwipeDelegate>(weak);
  swipe_->setDelegate(swipeDelegate_);
  swipe_->addTarget([weak](GestureRecognizer& g) {
    if (auto nav = weak.lock()) nav->handleSwipe(static_cast<PanGestureRecognizer&>(g));
  });
  container->addGestureRecognizer(swipe_);
  placeBar();
  showBarItem();
}

void NavigationController::viewDidLayoutSubviews() { placeBar(); }

void NavigationController::placeBar() {
  if (!isViewLoaded()) return;
  double top = Application::shared().statusBarHeight();
  bar_->setFrame({0, top, view()->bounds().width(), NavigationBar::kHeight});
  view()->bringSubviewToFront(bar_);
}

void NavigationController::showBarItem() {
  auto top = topViewController();
  if (!top) return;
  // A screen names itself when its view loads: load it before the bar reads the title, as the
  // push that follows would anyway.
  if (isViewLoaded()) (void)top->view();
  const auto& stack = viewControllers();
  bool hasBelow = stack.size() > 1;
  std::string backTitle = "返回";
  std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
  // The handler redraws for whichever screen is on top when it fires, so a late change to a
  // covered screen's item does not put that screen's title in the bar.
  top->navigationItem().setChangeHandler([weak] {
    if (auto nav = weak.lock()) nav->showBarItem();
  });
  bar_->show(top->navigationItem(), top->title, hasBelow, backTitle);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  if (hidden == barHidden_) return;
  // Changed before the fade, so the end of a hide can tell whether a show came in meanwhile;
  // without that check the old fade would hide the bar again.
  barHidden_ = hidden;
  if (!animated) {
    bar_->setHidden(hidden);
    return;
  }
  // Fades in or out; a hidden bar takes no touches from the start of the fade.
  auto bar = bar_;
  if (!hidden) {
    bar->setAlpha(0);
    bar->setHidden(false);
    View::animate(kTransitionDuration / 1.5, [bar] { bar->setAlpha(1); });
  } else {
    View::animate(
        kTransitionDuration / 1.5, [bar] { bar->setAlpha(0); },
        [weak = std::weak_ptr<NavigationController>(std::static_pointer_cast<NavigationController>(shared_from_this())),
         bar](bool) {
          auto nav = weak.lock();
          if (nav && nav->barHidden_) bar->setHidden(true);
          View::performWithoutAnimation([&] { bar->setAlpha(1); });
        });
  }
  bar->setUserInteractionEnabled(!hidden);
}

void NavigationController::finishMove() {
  if (move_) move_->finish();
}

// Carries the display from one top to the other after the stack has changed. Either may be null:
// no from for the first screen, no to for an emptied stack. Before the view is loaded just the bar
// item is handled, and viewDidLoad adds the top view later.
void NavigationController::moveTop(const std::shared_ptr<ViewController>& from,
                                   const std::shared_ptr<ViewController>& to, bool forward, bool animated) {
  showBarItem();
  if (!isViewLoaded() || from == to) return;
  auto container = view();
  // Read once and captured by the end steps, so that begin and end appearance calls stay paired
  // even if the controller's own state changes during the move.
  bool onScreen = appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing;
  if (to) {
    auto toView = to->view();
    toView->setFrame(container->bounds());
    toView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // A pushed view goes directly under the bar, above the old one; a revealed view goes beneath
    // the leaving one, which slides off it. The second needs the leaving view as a sibling in this
    // container, hence the fallback.
    if (forward || !from || !from->isViewLoaded() || from->view()->superview() != container)
      container->insertSubviewBelow(toView, bar_);
    else
      container->insertSubviewBelow(toView, from->view());
  }
  if (onScreen) {
    if (from) from->beginAppearanceTransition(false, animated);
    if (to) to->beginAppearanceTransition(true, animated);
  }
  if (animated && to && from && from->isViewLoaded()) {
    // The new screen slides in from the right (a push) or the old one out to the right (a pop).
    double w = container->bounds().width();
    auto toView = to->view(), fromView = from->view();
    Rect home = container->bounds();
    // With a width of 390, a push brings the new view from x 390 to 0 while the old one drifts to
    // -130; a pop takes the lower view from -130 to 0 and the leaving one from 0 to 390.
    if (forward) {
      toView->setFrame(home.offsetBy(w, 0));
      View::animate(kTransitionDuration, [&] {
        toView->setFrame(home);
        fromView->setFrame(home.offsetBy(-w / 3, 0));
      });
    } else {
      toView->setFrame(home.offsetBy(-w / 3, 0));
      View::animate(kTransitionDuration, [&] {
        toView->setFrame(home);
        fromView->setFrame(home.offsetBy(w, 0));
      });
    }
  }
  std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
  // The transition holds the leaving screen until its did-call: a popped screen goes then.
  move_ = Transition::start(
      animated,
      [weak, from, to, onScreen] {
        auto nav = weak.lock();
        // A covered screen's view leaves the container just as a popped one's does, unless that
        // screen is the top again. Its frame is reset because the slide left it a third or a full
        // width off.
        if (from && from->isViewLoaded() && from != (nav ? nav->topViewController() : nullptr)) {
          auto fromView = from->view();
          fromView->removeFromSuperview();
          if (nav) View::performWithoutAnimation([&] { fromView->setFrame(nav->view()->bounds()); });
        }
        if (to && to->isViewLoaded() && nav)
          View::performWithoutAnimation([&] { to->view()->setFrame(nav->view()->bounds()); });
        if (onScreen) {
          if (from) from->endAppearanceTransition();
          if (to) to->endAppearanceTransition();
        }
        if (nav) nav->move_.reset();
      },
      kTransitionDuration);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
  if (!controller) return;
  const auto& stack = viewControllers();
  // A child has one parent, so adding a screen that sits in another container would silently pull
  // it out of there.
  if (std::find(stack.begin(), stack.end(), controller) != stack.end() || controller->parentViewController() ||
      controller->presentingViewController() || controller.get() == this) {
    warn("a screen that is already on a stack or shown elsewhere cannot be pushed: refused");
    return;
  }
  finishMove();
  auto from = topViewController();
  addChildViewController(controller);
  moveTop(from, controller, true, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  if (viewControllers().size() < 2) {
    warn("a stack of one screen cannot be popped: refused");
    return nullptr;
  }
  finishMove();
  auto from = topViewController();
  from->removeFromParentViewController();
  moveTop(from, topViewController(), false, animated);
  return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
  // A copy, as the removals below change the live stack. From A, B, C, D, popping to B returns C
  // and D, lowest first, and the move runs straight from D to B. If the screen is already on top,
  // an empty list comes back without a warning.
  auto stack = viewControllers();
  auto it = std::find(stack.begin(), stack.end(), controller);
  if (it == stack.end()) {
    warn("popToViewController: the screen is not on the stack: refused");
    return {};
  }
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack.end());
  if (popped.empty()) return {};
  finishMove();
  auto from = topViewController();
  for (auto& c : popped) c->removeFromParentViewController();
  moveTop(from, controller, false, animated);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
  const auto& stack = viewControllers();
  if (stack.empty()) return {};
  return popToViewController(stack.front(), animated);
}

void NavigationController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                                              bool animated) {
  // Each screen once, and none that is shown elsewhere.
  std::vector<std::shared_ptr<ViewController>> list;
  for (auto& c : controllers) {
    if (!c || std::find(list.begin(), list.end(), c) != list.end()) continue;
    auto parent = c->parentViewController();
    if ((parent && parent.get() != this) || c->presentingViewController() || c.get() == this) {
      warn("setViewControllers: a screen shown elsewhere is left out");
      continue;
    }
    list.push_back(c);
  }
  finishMove();
  auto from = topViewController();
  for (auto& c : std::vector(viewControllers())) c->removeFromParentViewController();
  for (auto& c : list) addChildViewController(c);
  auto to = topViewController();
  // A push if the old top is gone from the list, a pop if it is still in it: A, B becoming A, C
  // pushes C, while A, B becoming B, A pops to A.
  bool forward = !from || std::find(list.begin(), list.end(), from) == list.end();
  moveTop(from, to, forward, animated);
}

// Swipe back -----------------------------------------------------------------------------------

bool NavigationController::swipeAllowed() const {
  if (viewControllers().size() < 2 || isTransitioning() || presentedViewController()) return false;
  // A screen that does not answer lets the gesture through.
  return topViewController()->shouldPanPop().value_or(true);
}

void NavigationController::handleSwipe(PanGestureRecognizer& pan) {
  auto container = view();
  double w = container->bounds().width();
  Rect home = container->bounds();
  switch (pan.state()) {
    case GestureRecognizer::State::Began: {
      const auto& stack = viewControllers();
      swipeFrom_ = stack.back();
      swipeTo_ = stack[stack.size() - 2];
      auto toView = swipeTo_->view();
      toView->setFrame(home.offsetBy(-w / 3, 0));
      toView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
      container->insertSubviewBelow(toView, swipeFrom_->view());
      swipeFrom_->beginAppearanceTransition(false, true);
      swipeTo_->beginAppearanceTransition(true, true);
      [[fallthrough]];
    }
    case GestureRecognizer::State::Changed: {
      if (!swipeFrom_) return;
      // At width 390 a drag of 195 puts the top screen at 195 and the one below at -130 + 65 =
      // -65; a full drag brings that one to 0. The clamp stops a leftward drag from pulling the
      // top screen past its home.
      double x = std::clamp(pan.translation(container.get()).x, 0.0, w);
      swipeFrom_->view()->setFrame(home.offsetBy(x, 0));
      swipeTo_->view()->setFrame(home.offsetBy(-w / 3 + x / 3, 0));
      return;
    }
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled: {
      if (!swipeFrom_) return;
      auto from = std::move(swipeFrom_), to = std::move(swipeTo_);
      swipeFrom_.reset();
      swipeTo_.reset();
      double x = std::clamp(pan.translation(container.get()).x, 0.0, w);
      // Pops past half the width or on a quick enough flick to the right; a cancelled gesture goes
      // back however far it got.
      bool pops =
          pan.state() == GestureRecognizer::State::Ended && (x > w / 2 || pan.velocity(container.get()).x > 500);
      if (pops) {
        from->removeFromParentViewController();
        showBarItem();
        View::animate(kTransitionDuration / 2, [&] {
          from->view()->setFrame(home.offsetBy(w, 0));
          to->view()->setFrame(home);
        });
      } else {
        // Back as it was: the screens' calls turn round.
        to->beginAppearanceTransition(false, true);
        from->beginAppearanceTransition(true, true);
        View::animate(kTransitionDuration / 2, [&] {
          from->view()->setFrame(home);
          to->view()->setFrame(home.offsetBy(-w / 3, 0));
        });
      }
      std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
      // On a pop the old top leaves; otherwise the screen below does, having been inserted when
      // the drag began.
      auto leaving = pops ? from : to;
      move_ = Transition::start(
          true,
          [weak, from, to, leaving] {
            auto nav = weak.lock();
            if (leaving->isViewLoaded()) leaving->view()->removeFromSuperview();
            if (nav) {
              View::performWithoutAnimation([&] {
                if (from->isViewLoaded()) from->view()->setFrame(nav->view()->bounds());
                if (to->isViewLoaded()) to->view()->setFrame(nav->view()->bounds());
              });
            }
            from->endAppearanceTransition();
            to->endAppearanceTransition();
            if (nav) nav->move_.reset();
          },
          kTransitionDuration / 2);
      return;
    }
    default: return;
  }
}

}  // namespace ui
