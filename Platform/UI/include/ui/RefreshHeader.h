#pragma once
// The pull-to-refresh header: it sits above the content of its scroll view (kHeight points, plus
// the ignored top inset). Dragged down past it (the threshold: the content's top moved down by
// kHeight + ignoredScrollViewContentInsetTop from its resting place) it turns to "pulling";
// released there it refreshes: the top inset grows by the same amount so the header stays in
// sight, and the refreshing action runs. endRefreshing gives the inset back, stores the time in
// the user defaults under lastUpdatedTimeKey and shows it in the last-update line.
#include <functional>
#include <optional>
#include <string>

#include "ui/RefreshComponent.h"

namespace ui {

class RefreshHeader : public RefreshComponent {
 public:
  static constexpr double kHeight = 54;
  static constexpr const char* kDefaultLastUpdatedTimeKey = "RefreshHeaderLastUpdatedTimeKey";

  explicit RefreshHeader(Action refreshingAction = nullptr);
  static std::shared_ptr<RefreshHeader> make(Action refreshingAction = nullptr);

  // Part of the scroll view's top inset that the header sits above instead of under (a bar
  // drawn over the top of the list).
  double ignoredScrollViewContentInsetTop() const { return ignoredTop_; }
  void setIgnoredScrollViewContentInsetTop(double inset);

  const std::string& lastUpdatedTimeKey() const { return key_; }
  // Sets the key and shows the time stored under it.
  void setLastUpdatedTimeKey(std::string key);
  // Seconds since 1970 of the last refresh under the key, if one was stored.
  std::optional<double> lastUpdatedTime() const;
  // The line for a stored time (nothing: none stored); replaces the standard "最后更新：..." text.
  std::function<std::string(std::optional<double>)> lastUpdatedTimeText;
  std::shared_ptr<Label> lastUpdatedTimeLabel();
  // Rebuilds the last-update line (when its label shows).
  void updateLastUpdatedTime();

  void layoutSubviews() override;
  void scrollViewContentOffsetDidChange(ScrollView& scrollView) override;
  void scrollViewPanStateDidChange(ScrollView& scrollView, GestureRecognizer::State state) override;

 protected:
  void setState(RefreshState state) override;
  void place() override;

 private:
  double pullDistance() const { return kHeight + ignoredTop_; }
  double ignoredTop_ = 0;
  std::string key_ = kDefaultLastUpdatedTimeKey;
  std::shared_ptr<Label> timeLabel_;
};

}  // namespace ui
