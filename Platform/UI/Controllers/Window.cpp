#include "ui/Window.h"

#include <mutex>

#include "ui/ViewController.h"

namespace ui {

namespace {
std::mutex keyMutex;
std::weak_ptr<Window> keyWindowRef;
}  // namespace

std::shared_ptr<Window> Window::make(Rect frame) { return std::make_shared<Window>(frame); }

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;
  auto old = std::move(root_);
  if (old && old->isViewLoaded()) {
    old->notifyAppearance(false);
    old->view()->removeFromSuperview();
  }
  root_ = std::move(controller);
  if (root_) {
    auto view = root_->view();
    view->setFrame(bounds());
    addSubview(view);
    root_->notifyAppearance(true);
  }
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  std::lock_guard lock(keyMutex);
  keyWindowRef = std::static_pointer_cast<Window>(shared_from_this());
}

bool Window::isKeyWindow() const { return keyWindow().get() == this; }

std::shared_ptr<Window> Window::keyWindow() {
  std::lock_guard lock(keyMutex);
  return keyWindowRef.lock();
}

std::shared_ptr<Window> Window::window() const {
  return std::const_pointer_cast<Window>(std::static_pointer_cast<const Window>(shared_from_this()));
}

}  // namespace ui
