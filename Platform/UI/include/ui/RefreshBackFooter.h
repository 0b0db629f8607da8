#pragma once
// The footer that loads more when the list is pulled up beyond its end: it sits under the
// content; dragged up by kHeight past the end it turns to "pulling", released there it refreshes
// (the bottom inset grows so it stays in sight) and runs its action. endRefreshingWithNoMoreData
// leaves it showing "加载完毕" and deaf to pulls until resetNoMoreData.
#include "ui/RefreshComponent.h"

namespace ui {

class RefreshBackFooter : public RefreshComponent {
 public:
  static constexpr double kHeight = 44;

  explicit RefreshBackFooter(Action refreshingAction = nullptr);
  static std::shared_ptr<RefreshBackFooter> make(Action refreshingAction = nullptr);

  void endRefreshingWithNoMoreData();
  void resetNoMoreData();

  void layoutSubviews() override;
  void scrollViewContentOffsetDidChange(ScrollView& scrollView) override;
  void scrollViewContentSizeDidChange(ScrollView& scrollView) override;
  void scrollViewPanStateDidChange(ScrollView& scrollView, GestureRecognizer::State state) override;

 protected:
  void setState(RefreshState state) override;
  void place() override;

 private:
  // The offset at which the content's end meets the view's bottom edge.
  double restingOffset(const ScrollView& scroll) const;
  double addedInset_ = 0;
};

}  // namespace ui
