#pragma once
// The application object and its delegate, which holds the main window.
#include <memory>
#include <mutex>

#include "ui/Window.h"

namespace ui {

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // The application's main window, or nothing.
  virtual std::shared_ptr<Window> window() const { return window_; }
  virtual void setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

 private:
  std::shared_ptr<Window> window_;
};

class Application {
 public:
  static Application& shared();

  // The host's delegate; the application keeps it alive.
  std::shared_ptr<ApplicationDelegate> delegate() const;
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
  std::shared_ptr<Window> keyWindow() const { return Window::keyWindow(); }

 private:
  Application() = default;
  mutable std::mutex mutex_;
  std::shared_ptr<ApplicationDelegate> delegate_;
};

}  // namespace ui
