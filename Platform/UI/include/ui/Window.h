#pragma once
// A window: the root of a view tree, showing its root view controller's view.
#include <memory>

#include "ui/View.h"

namespace ui {

class ViewController;

class Window : public View {
 public:
  static std::shared_ptr<Window> make(Rect frame);
  using View::View;

  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  // Shows the controller's view filling the window, in place of the former root's.
  void setRootViewController(std::shared_ptr<ViewController> controller);
  // Makes this the key window and shows it.
  void makeKeyAndVisible();
  bool isKeyWindow() const;
  static std::shared_ptr<Window> keyWindow();

  std::shared_ptr<Window> window() const override;

 private:
  std::shared_ptr<ViewController> root_;
};

}  // namespace ui
