#pragma once
// The common part of the pull-to-refresh controls: a view that a scroll view holds as a subview
// and follows (its offset, size and pan), with a state (ui/RefreshState.h), a state label with a
// text per state, an indicator 25 points left of the text (an arrow while pulling, a spinner
// while refreshing), a refreshing action, and an opacity that can follow the pull.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/ActivityIndicator.h"
#include "ui/Label.h"
#include "ui/RefreshState.h"
#include "ui/ScrollView.h"

namespace ui {

class RefreshComponent : public View, public ScrollViewObserver {
 public:
  using Action = std::function<void()>;

  explicit RefreshComponent(Action refreshingAction = nullptr);
  ~RefreshComponent() override;

  void setRefreshingAction(Action action) { action_ = std::move(action); }
  RefreshState state() const { return state_; }
  bool isRefreshing() const { return state_ == RefreshState::Refreshing || state_ == RefreshState::WillRefresh; }
  // Starts refreshing as if pulled (at once when shown, else when it comes on screen).
  void beginRefreshing();
  void endRefreshing();

  // The opacity follows the pull (0 at rest, 1 at the threshold) while not refreshing.
  bool automaticallyChangeAlpha() const { return automaticAlpha_; }
  void setAutomaticallyChangeAlpha(bool on);
  double pullingPercent() const { return pullingPercent_; }

  // The text of each state; a state without one shows none.
  void setTitle(std::optional<std::string> title, RefreshState state);
  std::optional<std::string> title(RefreshState state) const;
  std::shared_ptr<Label> stateLabel();
  // Space between the indicator and the text.
  double labelLeftInset = 25;

  std::shared_ptr<ScrollView> scrollView() const { return scrollView_.lock(); }

 protected:
  virtual void setState(RefreshState state);
  void setPullingPercent(double percent);
  // Where the control stands for its scroll view (called on every change that may move it).
  virtual void place() {}
  // Places the state label and the indicator in a band of the control (the top part).
  void placeTextAndIndicator(const Rect& band, const std::shared_ptr<Label>& extraLine);
  void didMoveToSuperview() override;
  void callRefreshingAction();
  // The insets of the scroll view when the control is not refreshing.
  EdgeInsets originalInset_;
  std::shared_ptr<ActivityIndicator> indicator();
  std::shared_ptr<View> arrow();

 private:
  Action action_;
  RefreshState state_ = RefreshState::Idle;
  bool automaticAlpha_ = false;
  double pullingPercent_ = 0;
  std::map<RefreshState, std::string> titles_;
  std::shared_ptr<Label> stateLabel_;
  std::shared_ptr<ActivityIndicator> indicator_;
  std::shared_ptr<View> arrow_;
  std::weak_ptr<ScrollView> scrollView_;
};

}  // namespace ui
