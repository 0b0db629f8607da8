/*
 * Keeps a process-wide list of windows and gives each one a root controller whose view fills it.
 * Windows enter the list on construction and leave it on destruction; the list has no lock, so it
 * belongs to the main thread. The key window is a single weak reference under its own mutex, so
 * being key keeps no window alive.
 */
#include "ui/Window.h"

#include <algorithm>
#include <mutex>

#include "ui/TouchRouter.h"
#include "ui/ViewController.h"

namespace ui {

namespace {
std::mutex keyMutex;
std::weak_ptr<Window> keyWindowRef;
// Every live window (main thread); a window removes itself when it goes.
std::vector<Window*>& windows() {
  // Allocated once and not freed, so a window destroyed during static teardown still finds a list
  // to leave.
  static auto* list = new std::vector<Window*>();
  return *list;
}
}  // namespace

std::shared_ptr<Window> Window::make(Rect frame) { return std::make_shared<Window>(frame); }

Window::Window(Rect frame) : View(frame) { windows().push_back(this); }

Window::~Window() {
  auto& list = windows();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

std::vector<std::shared_ptr<Window>> Window::allWindows() {
  std::vector<std::shared_ptr<Window>> out;
  // The list holds raw pointers; lock() yields null for a window still under construction or
  // already in its destructor, and such a window is skipped.
  for (Window* w : windows())
    if (auto strong = std::static_pointer_cast<Window>(w->weak_from_this().lock())) out.push_back(strong);
  return out;
}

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
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(view);
    root_->notifyAppearance(true);
  }
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  // Taken only after setHidden, so code that runs on showing the window can call keyWindow()
  // without deadlocking on this non-recursive mutex.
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

TouchRouter& Window::touchRouter() {
  if (!router_) router_ = std::make_unique<TouchRouter>(*this);
  return *router_;
}

void Window::viewWillLeave(View& view) {
  auto current = firstResponder();
  if (current && (current.get() == &view || current->isDescendantOf(view))) {
    // The strong pointer in current keeps the responder alive through this call, and the reset
    // below applies whatever the call returns.
    current->resignFirstResponder();
    firstResponder_.reset();
  }
}

}  // namespace ui
