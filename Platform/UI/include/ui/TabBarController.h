#pragma once
// Tabs of controllers; the selected one's view fills the tab bar controller's view.
#include <cstddef>
#include <memory>
#include <vector>

#include "ui/ViewController.h"

namespace ui {

class TabBarController : public ViewController {
 public:
  static std::shared_ptr<TabBarController> make(const std::vector<std::shared_ptr<ViewController>>& tabs = {});

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
  void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers);
  size_t selectedIndex() const { return selectedIndex_; }
  // An index past the last tab is ignored.
  void setSelectedIndex(size_t index);
  std::shared_ptr<ViewController> selectedViewController() const;

 protected:
  std::vector<std::shared_ptr<ViewController>> visibleChildren() const override;
  void viewDidLoad() override;

 private:
  void showSelected(const std::shared_ptr<ViewController>& old);
  size_t selectedIndex_ = 0;
};

}  // namespace ui
