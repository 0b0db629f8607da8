#pragma once
// What kz app does as a host application of the two screen modules, once their routes are
// registered: it puts the screen of "kz://home/index" at the root of a navigation controller in
// the main window, and opens other routes over it. Without the home route (a kit built without
// the module) a small stand-in screen takes the root, with a row that opens "kz://devicebind/index".
#include <memory>
#include <string>

#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace kz {

inline constexpr const char* kHomeRoute = "kz://home/index";
inline constexpr const char* kDeviceBindRoute = "kz://devicebind/index";

class AppScreens {
 public:
  // Makes the key window, sized to the main screen, with the home screen at the root.
  static std::unique_ptr<AppScreens> make();

  // Starts again at a route: a route that stands for a screen becomes the root of a new stack;
  // any other route is opened over the home screen (its handler pushes or presents). False when
  // no route matches.
  bool launch(const std::string& route);
  // Takes the top screen off: a presented screen is dismissed, else the stack is popped. False
  // when the root is on top.
  bool back(bool animated);

  const std::shared_ptr<ui::Window>& window() const { return window_; }
  std::shared_ptr<ui::NavigationController> navigation() const { return navigation_; }

 private:
  AppScreens() = default;
  std::shared_ptr<ui::ViewController> homeScreen();
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::NavigationController> navigation_;
};

}  // namespace kz
