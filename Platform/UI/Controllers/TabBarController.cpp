/*
 * Shows one child at a time and swaps views when the selection changes. Both setters note the old
 * selection, change the state and pass the old one to showSelected, which compares it with the
 * new; nothing is swapped until the view is loaded.
 */
#include "ui/TabBarController.h"

namespace ui {

std::shared_ptr<TabBarController> TabBarController::make(const std::vector<std::shared_ptr<ViewController>>& tabs) {
  auto tab = std::make_shared<TabBarController>();
  tab->setViewControllers(tabs);
  return tab;
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
  const auto& tabs = viewControllers();
  return selectedIndex_ < tabs.size() ? tabs[selectedIndex_] : nullptr;
}

std::vector<std::shared_ptr<ViewController>> TabBarController::visibleChildren() const {
  auto selected = selectedViewController();
  if (!selected) return {};
  return {selected};
}

void TabBarController::viewDidLoad() { showSelected(nullptr); }

void TabBarController::showSelected(const std::shared_ptr<ViewController>& old) {
  if (!isViewLoaded()) return;
  auto selected = selectedViewController();
  if (old == selected) return;
  // When this is false no calls go out here; the controller's own appearance calls reach the
  // selected child through visibleChildren.
  bool onScreen = isAppeared();
  if (old) {
    if (onScreen) old->notifyAppearance(false);
    if (old->isViewLoaded()) old->view()->removeFromSuperview();
  }
  if (selected) {
    auto container = view();
    auto selectedView = selected->view();
    selectedView->setFrame(container->bounds());
    container->addSubview(selectedView);
    if (onScreen) selected->notifyAppearance(true);
  }
}

void TabBarController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers) {
  // Taken before the children go, as the old index means nothing in the new list. If the same
  // screen is first again, its view stays in place.
  auto old = selectedViewController();
  for (auto& c : std::vector(viewControllers())) c->removeFromParentViewController();
  for (auto& c : controllers) addChildViewController(c);
  selectedIndex_ = 0;
  showSelected(old);
}

void TabBarController::setSelectedIndex(size_t index) {
  if (index >= viewControllers().size()) return;
  auto old = selectedViewController();
  selectedIndex_ = index;
  showSelected(old);
}

}  // namespace ui
