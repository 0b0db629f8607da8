#pragma once
// The application object: its delegate (which holds the main window), the key window and the
// top screen, the status bar, the active/background state with its notifications, and opening
// URLs through a handler the host installs. One shared instance, kept for the process.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/Window.h"

namespace ui {

// Posted on the default notification centre with the application's address as the object.
inline constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // The application's main window, or nothing.
  virtual std::shared_ptr<Window> window() const { return window_; }
  virtual void setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

 private:
  std::shared_ptr<Window> window_;
};

// What opens URLs for the application: the host installs one (kz opens nothing by default).
class URLHandler {
 public:
  virtual ~URLHandler() = default;
  virtual bool canOpenURL(const std::string& url) = 0;
  // Opens the URL; false when it could not.
  virtual bool openURL(const std::string& url) = 0;
};

class Application {
 public:
  enum class State { Active, Inactive, Background };
  enum class StatusBarStyle { Default, LightContent };

  static Application& shared();

  // The host's delegate; the application keeps it alive.
  std::shared_ptr<ApplicationDelegate> delegate() const;
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
  std::shared_ptr<Window> keyWindow() const { return Window::keyWindow(); }
  // The screen on top: from the delegate window's root, through presented controllers, then
  // a tab bar controller's selected screen and a navigation controller's visible one.
  std::shared_ptr<ViewController> topViewController() const;
  // The same walk from a given root controller.
  static std::shared_ptr<ViewController> topViewController(std::shared_ptr<ViewController> root);

  // The status bar: 44 points high on tall screens (812 points or more), else 20; 0 hidden.
  double statusBarHeight() const;
  Rect statusBarFrame() const;
  bool isStatusBarHidden() const;
  void setStatusBarHidden(bool hidden);
  StatusBarStyle statusBarStyle() const;
  void setStatusBarStyle(StatusBarStyle style, bool animated = false);

  // Active and background, with their notifications (posted on the calling thread).
  State applicationState() const;
  void enterBackground();  // will resign active, did enter background
  void becomeActive();     // will enter foreground (from the background), did become active

  // URLs. Without a handler nothing can be opened. The URLs opened are kept for tests.
  void setURLHandler(std::shared_ptr<URLHandler> handler);
  bool canOpenURL(const std::string& url) const;
  void openURL(const std::string& url, const std::function<void(bool success)>& completion = nullptr);
  std::vector<std::string> openedURLs() const;
  void clearOpenedURLs();

  // Back to a fresh application (tests): no delegate, no handler, active, default status bar.
  void reset();

 private:
  Application() = default;
  mutable std::mutex mutex_;
  std::shared_ptr<ApplicationDelegate> delegate_;
  std::shared_ptr<URLHandler> urlHandler_;
  std::vector<std::string> opened_;
  State state_ = State::Active;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
  bool statusBarHidden_ = false;
};

}  // namespace ui
