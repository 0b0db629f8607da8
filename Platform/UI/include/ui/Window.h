#pragma once
// A window: the root of a view tree, showing its root view controller's view. It keeps the
// first responder (the view that takes the keys) and routes touches (touchRouter()).
#include <memory>
#include <vector>

#include "ui/View.h"

namespace ui {

class ViewController;
class TouchRouter;

class Window : public View {
 public:
  static std::shared_ptr<Window> make(Rect frame);
  explicit Window(Rect frame = {});
  ~Window() override;

  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  // Shows the controller's view filling the window, in place of the former root's.
  void setRootViewController(std::shared_ptr<ViewController> controller);
  // Makes this the key window and shows it.
  void makeKeyAndVisible();
  bool isKeyWindow() const;
  static std::shared_ptr<Window> keyWindow();
  // Every window that exists, oldest first.
  static std::vector<std::shared_ptr<Window>> allWindows();

  std::shared_ptr<Window> window() const override;
  // The view that takes the keys, or nothing.
  std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }
  // Touches at points of this window: hit-tested, given to recognisers and views.
  TouchRouter& touchRouter();

 private:
  friend class View;
  // A view is about to leave this window: the first responder inside it resigns.
  void viewWillLeave(View& view);

  std::shared_ptr<ViewController> root_;
  std::weak_ptr<View> firstResponder_;
  std::unique_ptr<TouchRouter> router_;
};

}  // namespace ui
