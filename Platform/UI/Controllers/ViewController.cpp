/*
 * Gives a screen its lazily loaded view, its place in a tree of containers, its appearance calls
 * and its presentation over others. Parents own their children and a presenter owns what it
 * presents; the links back are weak. Presenting and dismissing set up the views, send the begin
 * calls, start the animation and leave the rest to a Transition, whose end steps send the end
 * calls and run the completion. finishTransition lets a new request settle the old one first.
 */
#include "ui/ViewController.h"

#include <algorithm>

#include "Transition.h"
#include "ui/Diagnostics.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/TabBarController.h"
#include "ui/Window.h"

namespace ui {

ViewController::~ViewController() {
  if (view_ && view_->controller_.lock().get() == this) view_->controller_.reset();
}

Responder* ViewController::nextResponder() const { return view_ ? view_->superview().get() : nullptr; }

std::shared_ptr<View> ViewController::view() {
  // loading_ stops loadView and viewDidLoad from starting a second load when they ask for view();
  // they get what is set so far, which is null until setView is called. If an override of loadView
  // sets nothing, a plain view of screen size is used.
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    if (!view_) setView(View::make(Screen::main().bounds()));
    viewDidLoad();
    loading_ = false;
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  // The old view's back link is cleared only if it still points here; the view may have been given
  // to another controller since.
  if (view_ && view_->controller_.lock().get() == this) view_->controller_.reset();
  view_ = std::move(view);
  if (view_) view_->controller_ = weak_from_this();
}

void ViewController::loadView() { setView(View::make(Screen::main().bounds())); }

// Containment ----------------------------------------------------------------------------------

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  // Walks up from this controller to keep the tree free of cycles. If A holds B and B holds C,
  // adding A to C meets A at the second step and is refused.
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
    if (p == child) {
      warn("a controller cannot be a child of its own child");
      return;
    }
  }
  // A child has one parent at a time. Leaving the old one first also means that a child already
  // here moves to the end.
  child->removeFromParentViewController();
  children_.push_back(child);
  child->parent_ = weak_from_this();
}

void ViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  if (!parent) return;
  auto& siblings = parent->children_;
  // The parent's list may hold the last reference, and parent_ is still written after the erase.
  auto keep = shared_from_this();
  siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
  parent_.reset();
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock())
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
  return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock())
    if (auto tab = std::dynamic_pointer_cast<TabBarController>(p)) return tab;
  return nullptr;
}

// Appearance -----------------------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  auto keep = shared_from_this();
  if (appearing) {
    // Repeated calls stop here, so the will-calls are not sent twice. A change of direction midway
    // is let through: a swipe that is given up turns Disappearing into Appearing.
    if (appearance_ == AppearanceState::Appearing || appearance_ == AppearanceState::Appeared) return;
    appearance_ = AppearanceState::Appearing;
    appearanceAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearance_ == AppearanceState::Disappearing || appearance_ == AppearanceState::Disappeared) return;
    appearance_ = AppearanceState::Disappearing;
    appearanceAnimated_ = animated;
    viewWillDisappear(animated);
  }
  for (auto& child : visibleChildren()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
  auto keep = shared_from_this();
  if (appearance_ == AppearanceState::Appearing) {
    // Children end before their parent, the reverse of the begin order. In a settled state neither
    // branch runs, so an unmatched end does nothing.
    for (auto& child : visibleChildren()) child->endAppearanceTransition();
    appearance_ = AppearanceState::Appeared;
    viewDidAppear(appearanceAnimated_);
  } else if (appearance_ == AppearanceState::Disappearing) {
    for (auto& child : visibleChildren()) child->endAppearanceTransition();
    appearance_ = AppearanceState::Disappeared;
    viewDidDisappear(appearanceAnimated_);
  }
}

void ViewController::notifyAppearance(bool appearing, bool animated) {
  beginAppearanceTransition(appearing, animated);
  endAppearanceTransition();
}

// Presentation ---------------------------------------------------------------------------------

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
  // Climbs the containers, so a screen inside a presented stack reports the presenter of the whole
  // stack.
  for (auto c = std::const_pointer_cast<ViewController>(shared_from_this()); c; c = c->parent_.lock())
    if (auto by = c->presenting_.lock()) return by;
  return nullptr;
}

void ViewController::finishTransition() {
  // transition_ may hold one that has ended, as an unanimated start runs its end steps before the
  // caller stores it; finish then does nothing.
  if (transition_) transition_->finish();
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           const std::function<void()>& completion) {
  // The outermost container presents, so the link is kept there whichever inner screen was asked.
  auto presenter = shared_from_this();
  while (auto p = presenter->parentViewController()) presenter = p;
  if (!controller) return;
  // A dismissal that is still running ends first, so the presenter is free again.
  if (presenter->presented_) presenter->presented_->finishTransition();
  // Still set if the transition just finished was a presentation, or if none was running; a
  // dismissal would have cleared it.
  if (presenter->presented_) {
    warn("a controller that already presents one cannot present another: refused");
    return;
  }
  if (controller->presenting_.lock() || controller->parentViewController() || controller == presenter) {
    warn("a controller that is already shown cannot be presented: refused");
    return;
  }
  auto presenterView = presenter->view();
  auto window = presenterView->window();
  if (!window) {
    warn("a controller whose view is in no window cannot present: refused");
    return;
  }

  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  controller->presentingNow_ = true;
  controller->willPresent();
  auto view = controller->view();
  view->setFrame(window->bounds());
  view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  bool fullScreen = controller->modalPresentationStyle == PresentationStyle::FullScreen;
  if (fullScreen) presenter->beginAppearanceTransition(false, animated);
  controller->beginAppearanceTransition(true, animated);
  window->addSubview(view);
  if (animated) {
    // Full screens slide up from the bottom; covers fade in.
    Rect end = view->frame();
    if (fullScreen) {
      view->setFrame(end.offsetBy(0, end.height()));
      View::animate(kTransitionDuration, [&] { view->setFrame(end); });
    } else {
      double alpha = view->alpha();
      view->setAlpha(0);
      View::animate(kTransitionDuration, [&] { view->setAlpha(alpha); });
    }
  }

  std::weak_ptr<ViewController> weakPresenter = presenter;
  std::weak_ptr<ViewController> weakController = controller;
  controller->transition_ = Transition::start(
      animated,
      [weakPresenter, weakController, fullScreen, completion] {
        auto presenter = weakPresenter.lock();
        auto controller = weakController.lock();
        if (!presenter || !controller) return;
        controller->presentingNow_ = false;
        if (fullScreen) {
          auto presenterView = presenter->view();
          if (auto parent = presenterView->superview()) {
            // Parent and index are kept so that a dismissal can put the view back where it was:
            // with the presenter at 0 and the controller at 1, it returns to 0, below the
            // controller.
            const auto& siblings = parent->subviews();
            presenter->hiddenFromSuperview_ = parent;
            presenter->hiddenAtIndex_ =
                static_cast<size_t>(std::find(siblings.begin(), siblings.end(), presenterView) - siblings.begin());
            presenterView->removeFromSuperview();
          }
          presenter->endAppearanceTransition();
        }
        controller->endAppearanceTransition();
        controller->transition_.reset();
        if (completion) completion();
      },
      kTransitionDuration);
}

void ViewController::dismissViewController(bool animated, const std::function<void()>& completion) {
  std::shared_ptr<ViewController> presenter, controller;
  if (presented_) {
    presenter = shared_from_this();
    controller = presented_;
  } else {
    // Called on a presented controller (or inside one): its presenter dismisses it.
    for (auto c = shared_from_this(); c; c = c->parent_.lock()) {
      if (auto by = c->presenting_.lock()) {
        presenter = by;
        controller = c;
        break;
      }
    }
  }
  if (!controller) {
    if (completion) completion();
    return;
  }
  // A presentation still running ends first; so does whatever the controller presents.
  controller->finishTransition();
  // If the transition just finished was itself a dismissal, its end steps have cleared presented_,
  // and this call has merely brought that one to an early end.
  if (presenter->presented_ != controller) {  // dismissed meanwhile
    if (completion) completion();
    return;
  }
  // Unanimated, so whatever lies on top is gone before this controller starts to leave; the nested
  // call treats deeper levels the same way.
  if (controller->presented_) controller->dismissViewController(false);

  bool fullScreen = controller->modalPresentationStyle == PresentationStyle::FullScreen;
  if (fullScreen) {
    // Put back before the slide starts, so the presenter is there beneath the leaving screen.
    if (auto parent = presenter->hiddenFromSuperview_.lock())
      parent->insertSubview(presenter->view(), presenter->hiddenAtIndex_);
    presenter->hiddenFromSuperview_.reset();
  }
  controller->beginAppearanceTransition(false, animated);
  if (fullScreen) presenter->beginAppearanceTransition(true, animated);
  auto view = controller->isViewLoaded() ? controller->view() : nullptr;
  // Kept because the fade leaves the view at 0.
  double alpha = view ? view->alpha() : 1;
  if (animated && view) {
    Rect frame = view->frame();
    if (fullScreen)
      View::animate(kTransitionDuration, [&] { view->setFrame(frame.offsetBy(0, frame.height())); });
    else
      View::animate(kTransitionDuration, [&] { view->setAlpha(0); });
  }

  controller->presentingNow_ = false;
  std::weak_ptr<ViewController> weakPresenter = presenter;
  // The transition holds the dismissed controller until its end steps have run.
  controller->transition_ = Transition::start(
      animated,
      [weakPresenter, controller, fullScreen, alpha, completion]() mutable {
        auto presenter = weakPresenter.lock();
        if (controller->isViewLoaded()) {
          auto view = controller->view();
          view->removeFromSuperview();
          View::performWithoutAnimation([&] { view->setAlpha(alpha); });  // ready to be shown again
        }
        controller->endAppearanceTransition();
        if (presenter && fullScreen) presenter->endAppearanceTransition();
        if (presenter && presenter->presented_ == controller) presenter->presented_.reset();
        controller->presenting_.reset();
        controller->transition_.reset();
        // Let go before the completion runs, so the closure no longer keeps the controller alive
        // while that code works.
        controller.reset();
        if (completion) completion();
      },
      kTransitionDuration);
}

}  // namespace ui
