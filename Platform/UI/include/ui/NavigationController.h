#pragma once
// A stack of controllers; the top one's view fills the navigation controller's view.
#include <memory>
#include <vector>

#include "ui/ViewController.h"

namespace ui {

class NavigationController : public ViewController {
 public:
  static std::shared_ptr<NavigationController> make(std::shared_ptr<ViewController> root = nullptr);

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
  void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  // Pops the top controller (never the root) and gives it back, or nothing.
  std::shared_ptr<ViewController> popViewController(bool animated);
  void popToRootViewController(bool animated);
  std::shared_ptr<ViewController> topViewController() const;
  // The controller presented over the top one, else the top one.
  std::shared_ptr<ViewController> visibleViewController() const;

 protected:
  std::vector<std::shared_ptr<ViewController>> visibleChildren() const override;
  void viewDidLoad() override;

 private:
  // Puts the new top's view in place of the old top's, with the appearance calls.
  void showTop(const std::shared_ptr<ViewController>& oldTop, bool animated);
};

}  // namespace ui
