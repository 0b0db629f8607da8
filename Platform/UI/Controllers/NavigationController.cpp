#include "ui/NavigationController.h"

namespace ui {

std::shared_ptr<NavigationController> NavigationController::make(std::shared_ptr<ViewController> root) {
  auto nav = std::make_shared<NavigationController>();
  if (root) nav->setViewControllers({std::move(root)});
  return nav;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
  const auto& stack = viewControllers();
  return stack.empty() ? nullptr : stack.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
  if (auto presented = presentedViewController()) return presented;
  return topViewController();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::visibleChildren() const {
  auto top = topViewController();
  if (!top) return {};
  return {top};
}

void NavigationController::viewDidLoad() { showTop(nullptr, false); }

void NavigationController::showTop(const std::shared_ptr<ViewController>& oldTop, bool animated) {
  if (!isViewLoaded()) return;  // the view shows the top when it loads
  auto top = topViewController();
  if (oldTop == top) return;
  bool onScreen = isAppeared();
  if (oldTop) {
    if (onScreen) oldTop->notifyAppearance(false, animated);
    if (oldTop->isViewLoaded()) oldTop->view()->removeFromSuperview();
  }
  if (top) {
    auto container = view();
    auto topView = top->view();
    topView->setFrame(container->bounds());
    container->addSubview(topView);
    if (onScreen) top->notifyAppearance(true, animated);
  }
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
  auto oldTop = topViewController();
  auto old = viewControllers();
  for (auto& c : old) c->removeFromParentViewController();
  for (auto& c : controllers) addChildViewController(c);
  // A former top that is no longer on the stack still leaves the screen.
  showTop(oldTop, animated);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
  if (!controller) return;
  auto oldTop = topViewController();
  if (controller == oldTop) return;
  addChildViewController(controller);
  showTop(oldTop, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  if (viewControllers().size() < 2) return nullptr;
  auto oldTop = topViewController();
  oldTop->removeFromParentViewController();
  showTop(oldTop, animated);
  return oldTop;
}

void NavigationController::popToRootViewController(bool animated) {
  auto stack = viewControllers();
  if (stack.size() < 2) return;
  setViewControllers({stack.front()}, animated);
}

}  // namespace ui
