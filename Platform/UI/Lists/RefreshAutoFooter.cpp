/*
 * Puts a footer below the content of a scroll view and loads more when it is tapped or dragged
 * fully into sight. Both ways start only from Idle and leave that state before running the action,
 * so one load cannot start another. The room for the footer is a bottom inset, added on entering a
 * scroll view and taken back on leaving, with insetAdded_ keeping the two in balance.
 */
#include "ui/RefreshAutoFooter.h"

namespace ui {

RefreshAutoFooter::RefreshAutoFooter(Action refreshingAction) : RefreshComponent(std::move(refreshingAction)) {
  setTitle("上拉加载更多", RefreshState::Idle);
  setTitle("玩命加载中...", RefreshState::Refreshing);
  setTitle("加载完毕", RefreshState::NoMoreData);
}

std::shared_ptr<RefreshAutoFooter> RefreshAutoFooter::make(Action refreshingAction) {
  return std::make_shared<RefreshAutoFooter>(std::move(refreshingAction));
}

void RefreshAutoFooter::willMoveToSuperview(View* newSuperview) {
  // Leaving a scroll view gives back the room it took.
  if (auto scroll = scrollView(); scroll && insetAdded_ && scroll.get() != newSuperview) {
    EdgeInsets inset = scroll->contentInset();
    inset.bottom -= kHeight;
    scroll->setContentInset(inset);
    insetAdded_ = false;
  }
  RefreshComponent::willMoveToSuperview(newSuperview);
}

void RefreshAutoFooter::didMoveToSuperview() {
  RefreshComponent::didMoveToSuperview();
  auto scroll = scrollView();
  if (scroll && !insetAdded_) {
    EdgeInsets inset = scroll->contentInset();
    inset.bottom += kHeight;
    scroll->setContentInset(inset);
    insetAdded_ = true;
  }
  // The recognizer is made once and survives moves between views. Its handler holds the footer
  // weakly, because the footer owns the recognizer.
  if (!tap_) {
    auto label = stateLabel();
    label->setUserInteractionEnabled(true);
    std::weak_ptr<RefreshAutoFooter> weak = std::static_pointer_cast<RefreshAutoFooter>(shared_from_this());
    tap_ = std::make_shared<TapGestureRecognizer>();
    tap_->addTarget([weak](GestureRecognizer&) {
      if (auto footer = weak.lock()) footer->stateLabelClicked();
    });
    label->addGestureRecognizer(tap_);
  }
  place();
}

void RefreshAutoFooter::endRefreshingWithNoMoreData() { setState(RefreshState::NoMoreData); }

void RefreshAutoFooter::resetNoMoreData() {
  // Only NoMoreData is reset, so a load in progress is not cut short.
  if (state() == RefreshState::NoMoreData) setState(RefreshState::Idle);
}

void RefreshAutoFooter::stateLabelClicked() {
  if (state() == RefreshState::Idle) {
    setState(RefreshState::Refreshing);
    callRefreshingAction();
  }
}

void RefreshAutoFooter::place() {
  auto scroll = scrollView();
  if (!scroll) return;
  // The footer starts where the content ends, inside the added inset, so it must be placed again
  // whenever the content size changes.
  setFrame({0, scroll->contentSize().height, scroll->bounds().width(), kHeight});
}

void RefreshAutoFooter::layoutSubviews() {
  RefreshComponent::layoutSubviews();
  placeTextAndIndicator(bounds(), nullptr);
}

void RefreshAutoFooter::scrollViewContentSizeDidChange(ScrollView& /*scroll*/) { place(); }

void RefreshAutoFooter::scrollViewContentOffsetDidChange(ScrollView& scroll) {
  // Offset changes without a drag, such as those set by code, load nothing.
  if (state() != RefreshState::Idle || !scroll.isDragging()) return;
  // Only a list longer than its view loads more by scrolling, once the footer is fully in sight.
  double contentBottom = scroll.contentSize().height;
  if (contentBottom + scroll.contentInset().top <= scroll.bounds().height()) return;
  // With content of 1000 in a view of 600, loading starts at an offset of 400 plus kHeight.
  if (scroll.contentOffset().y + scroll.bounds().height() >= contentBottom + kHeight) {
    setState(RefreshState::Refreshing);
    callRefreshingAction();
  }
}

}  // namespace ui
