#pragma once
// The footer that loads more by itself: it sits right under the content (the bottom inset grows
// by kHeight to make room for it) and refreshes as soon as it comes fully into sight while the
// user scrolls, or when its state label is tapped. "加载完毕" once there is no more data.
#include "ui/RefreshComponent.h"
#include "ui/TapGestureRecognizer.h"

namespace ui {

class RefreshAutoFooter : public RefreshComponent {
 public:
  static constexpr double kHeight = 44;

  explicit RefreshAutoFooter(Action refreshingAction = nullptr);
  static std::shared_ptr<RefreshAutoFooter> make(Action refreshingAction = nullptr);

  void endRefreshingWithNoMoreData();
  void resetNoMoreData();
  // What a tap on the state label does: refreshes while idle.
  void stateLabelClicked();

  void layoutSubviews() override;
  void scrollViewContentOffsetDidChange(ScrollView& scrollView) override;
  void scrollViewContentSizeDidChange(ScrollView& scrollView) override;

 protected:
  void place() override;
  void didMoveToSuperview() override;
  void willMoveToSuperview(View* newSuperview) override;

 private:
  std::shared_ptr<TapGestureRecognizer> tap_;
  bool insetAdded_ = false;
};

}  // namespace ui
