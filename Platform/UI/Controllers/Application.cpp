/*
 * Keeps the state shared by the whole process: delegate, status bar, URL handler, opened URLs and
 * whether the application is active. One mutex guards these fields and is held just long enough to
 * read or change them. Notifications, URL handlers and completions run after it is released, so
 * they can call back into the application. Going to the background and coming back both pass
 * through the inactive state. The top screen is found by walking down from the window's root
 * controller.
 */
#include "ui/Application.h"

#include "platform/NotificationCenter.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/TabBarController.h"

namespace ui {

Application& Application::shared() {
  // The object is not destroyed at exit, so code that runs late in the process can still use it.
  static Application* application = new Application();  // kept for the process
  return *application;
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
  // Declared before the locked block so that it is destroyed after the lock is released; a
  // destructor that asks the application for something would otherwise meet the held lock.
  std::shared_ptr<ApplicationDelegate> old;
  {
    std::lock_guard lock(mutex_);
    old = std::move(delegate_);
    delegate_ = std::move(delegate);
  }
  // The old delegate (and its window) goes outside the lock.
}

std::shared_ptr<ViewController> Application::topViewController() const {
  auto d = delegate();
  auto window = d ? d->window() : nullptr;
  return topViewController(window ? window->rootViewController() : nullptr);
}

std::shared_ptr<ViewController> Application::topViewController(std::shared_ptr<ViewController> top) {
  while (top && top->presentedViewController()) top = top->presentedViewController();
  // Containers can be nested: a navigation controller inside the selected tab takes two rounds to
  // open. A container with nothing selected or visible is itself the answer.
  for (;;) {
    if (auto tab = std::dynamic_pointer_cast<TabBarController>(top)) {
      auto selected = tab->selectedViewController();
      if (!selected) return top;
      top = selected;
    } else if (auto nav = std::dynamic_pointer_cast<NavigationController>(top)) {
      auto visible = nav->visibleViewController();
      if (!visible) return top;
      top = visible;
    } else {
      return top;
    }
  }
}

double Application::statusBarHeight() const {
  // This takes the lock itself, so the method must not be called with the mutex held. Visible bars
  // are 44 high on a screen of 812 and 20 on one of 667.
  if (isStatusBarHidden()) return 0;
  // Tall screens (with a notch) have the taller bar.
  return Screen::main().bounds().height() >= 812 ? 44 : 20;
}

Rect Application::statusBarFrame() const { return {0, 0, Screen::main().bounds().width(), statusBarHeight()}; }

bool Application::isStatusBarHidden() const {
  std::lock_guard lock(mutex_);
  return statusBarHidden_;
}

void Application::setStatusBarHidden(bool hidden) {
  std::lock_guard lock(mutex_);
  statusBarHidden_ = hidden;
}

Application::StatusBarStyle Application::statusBarStyle() const {
  std::lock_guard lock(mutex_);
  return statusBarStyle_;
}

void Application::setStatusBarStyle(StatusBarStyle style, bool) {
  std::lock_guard lock(mutex_);
  statusBarStyle_ = style;
}

Application::State Application::applicationState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Application::enterBackground() {
  {
    std::lock_guard lock(mutex_);
    // A repeated call posts nothing.
    if (state_ == State::Background) return;
    // Set before the first notification, so an observer that asks for the state finds Inactive;
    // Background follows only after the observers have run.
    state_ = State::Inactive;
  }
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(kApplicationWillResignActiveNotification, this);
  {
    std::lock_guard lock(mutex_);
    state_ = State::Background;
  }
  center.post(kApplicationDidEnterBackgroundNotification, this);
}

void Application::becomeActive() {
  bool fromBackground;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Active) return;
    // Has to be read before the state is overwritten. Only a return from the background announces
    // the foreground; a merely inactive application goes straight to the active notification.
    fromBackground = state_ == State::Background;
    state_ = State::Inactive;
  }
  auto& center = platform::NotificationCenter::defaultCenter();
  if (fromBackground) center.post(kApplicationWillEnterForegroundNotification, this);
  {
    std::lock_guard lock(mutex_);
    state_ = State::Active;
  }
  center.post(kApplicationDidBecomeActiveNotification, this);
}

void Application::setURLHandler(std::shared_ptr<URLHandler> handler) {
  std::lock_guard lock(mutex_);
  urlHandler_ = std::move(handler);
}

bool Application::canOpenURL(const std::string& url) const {
  std::shared_ptr<URLHandler> handler;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the handler alive during the call, even if another thread replaces it
    // meanwhile.
    handler = urlHandler_;
  }
  return handler && handler->canOpenURL(url);
}

void Application::openURL(const std::string& url, const std::function<void(bool)>& completion) {
  std::shared_ptr<URLHandler> handler;
  {
    std::lock_guard lock(mutex_);
    handler = urlHandler_;
  }
  // Stops at the first refusal, so openURL is tried only when a handler exists and accepts the
  // URL.
  bool ok = handler && handler->canOpenURL(url) && handler->openURL(url);
  if (ok) {
    std::lock_guard lock(mutex_);
    // Only opened URLs are recorded, and before the completion runs, so the completion can already
    // find its URL in the list.
    opened_.push_back(url);
  }
  if (completion) completion(ok);
}

std::vector<std::string> Application::openedURLs() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void Application::clearOpenedURLs() {
  std::lock_guard lock(mutex_);
  opened_.clear();
}

void Application::reset() {
  std::shared_ptr<ApplicationDelegate> oldDelegate;
  std::shared_ptr<URLHandler> oldHandler;
  {
    std::lock_guard lock(mutex_);
    // Moved out so that the old objects are destroyed after the block, with the lock released. No
    // notification is posted for the return to the active state.
    oldDelegate = std::move(delegate_);
    oldHandler = std::move(urlHandler_);
    delegate_.reset();
    urlHandler_.reset();
    opened_.clear();
    state_ = State::Active;
    statusBarStyle_ = StatusBarStyle::Default;
    statusBarHidden_ = false;
  }
}

}  // namespace ui
