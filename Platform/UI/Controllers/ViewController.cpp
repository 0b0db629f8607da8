#include "ui/ViewController.h"

#include <algorithm>

#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/TabBarController.h"
#include "ui/Window.h"

namespace ui {

ViewController::~ViewController() = default;

Responder* ViewController::nextResponder() const { return view_ ? view_->superview().get() : nullptr; }

std::shared_ptr<View> ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) setView(View::make(Screen::main().bounds()));
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  if (view_ && view_->controller_.lock().get() == this) view_->controller_.reset();
  view_ = std::move(view);
  if (view_) view_->controller_ = weak_from_this();
}

void ViewController::loadView() { setView(View::make(Screen::main().bounds())); }

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  child->removeFromParentViewController();
  children_.push_back(child);
  child->parent_ = weak_from_this();
}

void ViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  if (!parent) return;
  auto& siblings = parent->children_;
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

void ViewController::notifyAppearance(bool appearing, bool animated) {
  if (appeared_ == appearing) return;
  if (appearing)
    viewWillAppear(animated);
  else
    viewWillDisappear(animated);
  for (auto& child : visibleChildren()) child->notifyAppearance(appearing, animated);
  appeared_ = appearing;
  if (appearing)
    viewDidAppear(animated);
  else
    viewDidDisappear(animated);
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
  // The presenting controller is the root-most ancestor, as for a full-screen context.
  auto presenter = shared_from_this();
  while (auto p = presenter->parentViewController()) presenter = p;
  if (!controller || presenter->presented_ || controller->presenting_.lock()) return;
  auto presenterView = presenter->view();
  auto window = presenterView->window();
  if (!window) return;  // not in the window hierarchy: nothing is presented

  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  auto view = controller->view();
  view->setFrame(window->bounds());
  bool fullScreen = controller->modalPresentationStyle == PresentationStyle::FullScreen;
  if (fullScreen) presenter->notifyAppearance(false, animated);
  controller->notifyAppearance(true, animated);
  window->addSubview(view);
  if (fullScreen) {
    auto parent = presenterView->superview();
    const auto& siblings = parent->subviews();
    presenter->hiddenFromSuperview_ = parent;
    presenter->hiddenAtIndex_ = size_t(std::find(siblings.begin(), siblings.end(), presenterView) - siblings.begin());
    presenterView->removeFromSuperview();
  }
  controller->didPresent();
  if (completion) completion();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  auto presenter = shared_from_this();
  if (!presented_) {
    // Called on a presented controller: its presenter dismisses it.
    auto by = presenting_.lock();
    if (!by) {
      if (completion) completion();
      return;
    }
    presenter = by;
  }
  auto controller = presenter->presented_;
  // Whatever the presented controller presents goes away with it.
  if (controller->presented_) controller->dismissViewController(false);
  bool fullScreen = controller->modalPresentationStyle == PresentationStyle::FullScreen;
  controller->notifyAppearance(false, animated);
  if (controller->isViewLoaded()) controller->view()->removeFromSuperview();
  if (fullScreen) {
    if (auto parent = presenter->hiddenFromSuperview_.lock())
      parent->insertSubview(presenter->view(), presenter->hiddenAtIndex_);
    presenter->hiddenFromSuperview_.reset();
    presenter->notifyAppearance(true, animated);
  }
  presenter->presented_.reset();
  controller->presenting_.reset();
  if (completion) completion();
}

}  // namespace ui
