// The root view for notices that are given no view: the view of the screen the user is looking
// at, found from the application delegate's window.
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/ProgressHUD.h"
#include "ui/TabBarController.h"

namespace ui {

namespace {
bool inWindow(const std::shared_ptr<ViewController>& controller) {
  return controller && controller->view()->window() != nullptr;
}

// The top of a stack when its view is on screen and does not scroll; otherwise nothing, so that
// a notice over a table screen does not scroll with the table.
std::shared_ptr<View> stackTopView(const std::shared_ptr<NavigationController>& nav) {
  auto top = nav->viewControllers().empty() ? nullptr : nav->viewControllers().back();
  if (inWindow(top) && !top->view()->isScrollView()) return top->view();
  return nullptr;
}
}  // namespace

std::shared_ptr<View> ProgressHUD::rootView() {
  auto delegate = Application::shared().delegate();
  auto window = delegate ? delegate->window() : nullptr;
  auto candidate = window ? window->rootViewController() : nullptr;
  if (!candidate) return nullptr;

  if (auto tab = std::dynamic_pointer_cast<TabBarController>(candidate)) {
    auto selected = tab->selectedViewController();
    if (inWindow(selected)) candidate = selected;
  }

  if (inWindow(candidate)) {
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(candidate))
      if (auto top = stackTopView(nav)) return top;
    return candidate->view();
  }

  // Another controller is presented over the candidate: look one level up, no further.
  auto presented = candidate->presentedViewController();
  if (!presented) return nullptr;
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(presented)) {
    if (auto top = stackTopView(nav)) return top;
    return nav->view();
  }
  return presented->view();
}

}  // namespace ui
