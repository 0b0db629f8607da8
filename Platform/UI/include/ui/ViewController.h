#pragma once
// A view controller: a lazily loaded view, appearance calls, child controllers and modal
// presentation. Headless: presenting moves views in the window's tree at once (no animation),
// and completion blocks run before the call returns. Controllers belong to the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/View.h"

namespace ui {

class NavigationController;
class TabBarController;

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  enum class PresentationStyle {
    FullScreen,      // the presenting controller's view leaves the window while this one is shown
    OverFullScreen,  // shown over the presenting controller's view, which stays (alerts, sheets)
  };

  ViewController() = default;
  ~ViewController() override;
  // Touches the view did not handle go on to the view's superview.
  Responder* nextResponder() const override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The view, loaded on first access: loadView(), then viewDidLoad().
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> view);

  std::optional<std::string> title;
  PresentationStyle modalPresentationStyle = PresentationStyle::FullScreen;

  // Containment.
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();
  // The nearest navigation or tab bar controller among the ancestors.
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<TabBarController> tabBarController() const;

  // Presentation. The presenting controller is the root-most ancestor of the caller;
  // a presenter whose view is not in a window presents nothing, as on the phone.
  void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion = nullptr);
  // Dismisses the controller presented by this one or, called on a presented one, itself.
  void dismissViewController(bool animated, std::function<void()> completion = nullptr);
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }

  bool isAppeared() const { return appeared_; }
  // Sends the will/did appear (or disappear) pair to this controller and its visible children.
  void notifyAppearance(bool appearing, bool animated = false);

 protected:
  // Makes the view; the default is a plain view as large as the main screen.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  // Around every layout pass of the view (its layoutSubviews).
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  // The children whose views are on screen with this one's (a stack's top, the selected tab).
  virtual std::vector<std::shared_ptr<ViewController>> visibleChildren() const { return children_; }
  // Called once presentation into a window is done (alerts record themselves here).
  virtual void didPresent() {}

 private:
  friend class View;
  std::shared_ptr<View> view_;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  // Where the presenting view sat before a full-screen presentation took it out of its window.
  std::weak_ptr<View> hiddenFromSuperview_;
  size_t hiddenAtIndex_ = 0;
  bool appeared_ = false;
};

}  // namespace ui
