/*
 * Drives a load-more control that sits below a scroll view's content. Offset changes reported by
 * the scroll view are measured against the furthest resting offset: pulling more than kHeight past
 * it arms the control, and lifting the finger while armed starts refreshing. setState then widens
 * the bottom inset so the footer stays in view and runs the action; leaving Refreshing puts back
 * the inset saved in originalInset_, which must therefore be captured before the widening.
 */
#include "ui/RefreshBackFooter.h"

#include <algorithm>

namespace ui {

RefreshBackFooter::RefreshBackFooter(Action refreshingAction) : RefreshComponent(std::move(refreshingAction)) {
  setTitle("上拉加载更多", RefreshState::Idle);
  setTitle("松开立即加载更多", RefreshState::Pulling);
  setTitle("正在加载更多...", RefreshState::Refreshing);
  setTitle("加载完毕", RefreshState::NoMoreData);
}

std::shared_ptr<RefreshBackFooter> RefreshBackFooter::make(Action refreshingAction) {
  return std::make_shared<RefreshBackFooter>(std::move(refreshingAction));
}

void RefreshBackFooter::endRefreshingWithNoMoreData() { setState(RefreshState::NoMoreData); }

void RefreshBackFooter::resetNoMoreData() {
  if (state() == RefreshState::NoMoreData) setState(RefreshState::Idle);
}

// The offset at which the end of the content rests on the bottom edge. Content of 1000 in a view
// of 600 without insets gives 400; content of 200 would give -400, so the top resting offset 0 is
// used instead.
double RefreshBackFooter::restingOffset(const ScrollView& scroll) const {
  return std::max(scroll.contentSize().height + originalInset_.bottom - scroll.bounds().height(), -originalInset_.top);
}

void RefreshBackFooter::place() {
  auto scroll = scrollView();
  if (!scroll) return;
  // Under the content, or at the bottom of the view when the content is shorter.
  double visible = scroll->bounds().height() - originalInset_.top - originalInset_.bottom;
  setFrame({0, std::max(scroll->contentSize().height, visible), scroll->bounds().width(), kHeight});
}

void RefreshBackFooter::layoutSubviews() {
  RefreshComponent::layoutSubviews();
  placeTextAndIndicator(bounds(), nullptr);
}

void RefreshBackFooter::scrollViewContentSizeDidChange(ScrollView& /*scroll*/) { place(); }

void RefreshBackFooter::scrollViewContentOffsetDidChange(ScrollView& scroll) {
  // While refreshing, the inset includes the added room; saving it as originalInset_ would make
  // that room permanent.
  if (isRefreshing() || state() == RefreshState::NoMoreData) return;
  originalInset_ = scroll.contentInset();
  place();
  double beyond = scroll.contentOffset().y - restingOffset(scroll);
  setPullingPercent(beyond / kHeight);
  if (!scroll.isDragging()) return;
  if (state() == RefreshState::Idle && beyond > kHeight) {
    setState(RefreshState::Pulling);
  } else if (state() == RefreshState::Pulling && beyond <= kHeight) {
    setState(RefreshState::Idle);
  }
}

void RefreshBackFooter::scrollViewPanStateDidChange(ScrollView& /*scroll*/, GestureRecognizer::State state) {
  bool released = state == GestureRecognizer::State::Ended || state == GestureRecognizer::State::Cancelled;
  if (released && this->state() == RefreshState::Pulling) setState(RefreshState::Refreshing);
}

void RefreshBackFooter::setState(RefreshState state) {
  RefreshState old = this->state();
  if (state == old) return;
  // The action may drop the last outside reference to the footer, so this one holds it until the
  // method returns.
  auto keep = shared_from_this();
  RefreshComponent::setState(state);
  auto scroll = scrollView();
  if (!scroll) return;
  if (state == RefreshState::Refreshing) {
    // Room for the footer under the content (and for the gap when the content is short).
    double visible = scroll->bounds().height() - originalInset_.top - originalInset_.bottom;
    // Content of 200 in a view of 600 without insets adds kHeight + 400, which makes the maximum
    // offset exactly kHeight.
    addedInset_ = kHeight + std::max(0.0, visible - scroll->contentSize().height);
    EdgeInsets inset = originalInset_;
    inset.bottom += addedInset_;
    scroll->setContentInset(inset);
    setPullingPercent(1);
    callRefreshingAction();
  } else if (old == RefreshState::Refreshing) {
    scroll->setContentInset(originalInset_);
    addedInset_ = 0;
    // Changing the inset does not move the offset, so a view left past its new maximum is scrolled
    // back here, unless a finger still holds it.
    if (!scroll->isDragging() && scroll->contentOffset().y > scroll->maximumContentOffset().y)
      scroll->setContentOffset({scroll->contentOffset().x, scroll->maximumContentOffset().y}, true);
    setPullingPercent(0);
  }
}

}  // namespace ui
