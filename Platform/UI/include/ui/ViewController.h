#pragma once
// A view controller: a lazily loaded view, appearance calls, child controllers, a navigation
// item and modal presentation. Controllers belong to the main thread; they own their children
// and what they present, and refer to their parent and presenter weakly.
//
// Appearance calls come in pairs around a transition: when one screen replaces another, the
// old one gets viewWillDisappear, the new one viewWillAppear, and when the transition ends
// (at once, or after kTransitionDuration on the clock when animated) the old one gets
// viewDidDisappear and the new one viewDidAppear. A controller presented over the screen
// (alerts, sheets, popups: PresentationStyle::OverFullScreen) calls none of the presenter's.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/NavigationItem.h"
#include "ui/View.h"

namespace ui {

class NavigationController;
class TabBarController;
class Transition;

// How long an animated push, pop, presentation or dismissal takes, in clock seconds.
inline constexpr double kTransitionDuration = 0.35;
// Screen transitions that have not ended (for the UI driver to let screens settle).
size_t runningTransitionCount();

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  enum class PresentationStyle {
    FullScreen,      // the presenting controller's view leaves the window while this one is shown
    OverFullScreen,  // shown over the presenting controller's view, which stays (alerts, sheets)
  };
  enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

  ViewController() = default;
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;
  // Touches the view did not handle go on to the view's superview.
  Responder* nextResponder() const override;

  // The view, loaded on first access: loadView(), then viewDidLoad(), once.
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> view);

  // The title; the navigation bar shows the navigation item's title, else this.
  std::optional<std::string> title;
  NavigationItem& navigationItem() { return navigationItem_; }
  const NavigationItem& navigationItem() const { return navigationItem_; }
  PresentationStyle modalPresentationStyle = PresentationStyle::FullScreen;
  // The size this controller asks for when a popup shows it (nothing: the popup's default).
  std::optional<Size> contentSizeInPopup;
  // Whether the swipe-back gesture may pop this screen: YES, NO, or nothing when the screen
  // does not answer (the navigation controller then allows it).
  virtual std::optional<bool> shouldPanPop() const { return std::nullopt; }

  // Containment.
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();
  // The nearest navigation or tab bar controller among this and its ancestors' parents.
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<TabBarController> tabBarController() const;

  // Presentation. The presenting controller is the root-most ancestor of the caller. Refused
  // (with a warning) when it already presents one, when the controller is already shown
  // elsewhere, or when the presenter's view is in no window.
  void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                             const std::function<void()>& completion = nullptr);
  // Dismisses the controller presented by this one or, called on a presented controller or on
  // one inside it, that controller. The completion runs when the dismissal has ended.
  void dismissViewController(bool animated, const std::function<void()>& completion = nullptr);
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  // The controller that presented this one, or this one's nearest presented ancestor.
  std::shared_ptr<ViewController> presentingViewController() const;
  bool isBeingPresented() const { return presenting_.lock() && transition_ && presentingNow_; }
  bool isBeingDismissed() const { return presenting_.lock() && transition_ && !presentingNow_; }

  // Appearance.
  AppearanceState appearanceState() const { return appearance_; }
  bool isAppeared() const { return appearance_ == AppearanceState::Appeared; }
  // The will-call of a transition to this controller and its visible children, and later the
  // did-call; notifyAppearance makes both at once.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();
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
  // Called when a presentation of this controller starts (alerts record themselves here).
  virtual void willPresent() {}

 private:
  friend class View;
  friend class NavigationController;
  void finishTransition();

  std::shared_ptr<View> view_;
  bool loading_ = false;
  NavigationItem navigationItem_;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  // Where the presenting view sat before a full-screen presentation took it out of its window.
  std::weak_ptr<View> hiddenFromSuperview_;
  size_t hiddenAtIndex_ = 0;
  AppearanceState appearance_ = AppearanceState::Disappeared;
  bool appearanceAnimated_ = false;
  // The presentation or dismissal of this controller in progress.
  std::shared_ptr<Transition> transition_;
  bool presentingNow_ = false;
};

}  // namespace ui
