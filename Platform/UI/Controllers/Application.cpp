#include "ui/Application.h"

namespace ui {

Application& Application::shared() {
  static Application* application = new Application();  // kept for the process
  return *application;
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

}  // namespace ui
