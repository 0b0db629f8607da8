#pragma once
// The key window that screen tests show their screens in: an application delegate whose window
// is key and visible, and a UI driver over it. Header-only: folders that include it link
// kz_ui_testing.
#include <memory>

#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/ShownRecord.h"
#include "ui/Window.h"
#include "ui/testing/UiDriver.h"

namespace kztest {

class KeyWindowHost {
 protected:
  // A window of the main screen's size (set the screen first), made key with a fresh delegate.
  void openKeyWindow() {
    appDelegate = std::make_shared<ui::ApplicationDelegate>();
    window = ui::Window::make(ui::Screen::main().bounds());
    appDelegate->setWindow(window);
    ui::Application::shared().setDelegate(appDelegate);
    window->makeKeyAndVisible();
    ui::ShownRecord::shared().clear();
    driver = std::make_unique<ui::testing::UiDriver>(window);
  }
  // Screens go first, so that what they hold is released while the application still stands;
  // then the driver, the record of shown notices, the delegate and the window.
  void closeKeyWindow() {
    if (window) window->setRootViewController(nullptr);
    driver.reset();
    ui::ShownRecord::shared().clear();
    ui::Application::shared().setDelegate(nullptr);
    appDelegate.reset();
    window.reset();
  }

  std::shared_ptr<ui::ApplicationDelegate> appDelegate;
  std::shared_ptr<ui::Window> window;
  std::unique_ptr<ui::testing::UiDriver> driver;
};

}  // namespace kztest
