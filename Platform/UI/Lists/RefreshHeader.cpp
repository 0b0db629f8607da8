/*
 * Drives a pull-down refresh control that sits above a scroll view's content and shows when the
 * last refresh ended. Offsets above the resting top edge become a pulling percentage, and going
 * beyond pullDistance() during a drag arms the header. Releasing it then widens the top inset,
 * keeps the header in view and runs the action. Returning to Idle stores the time under key_,
 * restores the saved inset and renews the time label.
 */
#include "ui/RefreshHeader.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace ui {

RefreshHeader::RefreshHeader(Action refreshingAction) : RefreshComponent(std::move(refreshingAction)) {
  setTitle("下拉可以刷新", RefreshState::Idle);
  setTitle("松开立即刷新", RefreshState::Pulling);
  setTitle("正在加载...", RefreshState::Refreshing);
}

std::shared_ptr<RefreshHeader> RefreshHeader::make(Action refreshingAction) {
  return std::make_shared<RefreshHeader>(std::move(refreshingAction));
}

void RefreshHeader::setIgnoredScrollViewContentInsetTop(double inset) {
  // A NaN or infinite inset counts as 0, so it cannot spoil the frame.
  ignoredTop_ = std::isfinite(inset) ? inset : 0;
  place();
}

void RefreshHeader::setLastUpdatedTimeKey(std::string key) {
  key_ = std::move(key);
  updateLastUpdatedTime();
}

std::optional<double> RefreshHeader::lastUpdatedTime() const {
  auto value = platform::UserDefaults::standard().object(key_);
  // A missing or non-numeric entry counts as no record, which lastUpdatedText puts into words.
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::shared_ptr<Label> RefreshHeader::lastUpdatedTimeLabel() {
  if (!timeLabel_) {
    timeLabel_ = Label::make();
    timeLabel_->setFont(Font::boldSystemFont(14));
    timeLabel_->setTextColor(Color::grey(0.35));
    timeLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(timeLabel_);
    // timeLabel_ must be set before this call, because updateLastUpdatedTime() asks for the label
    // again and would otherwise recurse without end.
    updateLastUpdatedTime();
  }
  return timeLabel_;
}

void RefreshHeader::updateLastUpdatedTime() {
  auto label = lastUpdatedTimeLabel();
  // A hidden label keeps its old text, so showing it again needs another update to be current.
  if (label->isHidden()) return;
  auto time = lastUpdatedTime();
  if (lastUpdatedTimeText) {
    label->setText(lastUpdatedTimeText(time));
  } else {
    label->setText(lastUpdatedText(time, platform::Clock::current().now()));
  }
}

void RefreshHeader::place() {
  auto scroll = scrollView();
  if (!scroll) return;
  setFrame({0, -pullDistance(), scroll->bounds().width(), kHeight});
}

void RefreshHeader::layoutSubviews() {
  RefreshComponent::layoutSubviews();
  placeTextAndIndicator(bounds(), lastUpdatedTimeLabel());
}

void RefreshHeader::scrollViewContentOffsetDidChange(ScrollView& scroll) {
  // The inset now includes the pull distance and must not be saved as the original one.
  if (isRefreshing()) return;
  originalInset_ = scroll.contentInset();
  place();
  double y = scroll.contentOffset().y;
  double rest = -originalInset_.top;
  if (y >= rest) {
    setPullingPercent(0);
    return;
  }
  // With a top inset of 20 and a pull distance of 60, rest is -20 and the threshold -80; an offset
  // of -50 gives 30 / 60, half pulled.
  double threshold = rest - pullDistance();
  setPullingPercent((rest - y) / pullDistance());
  if (!scroll.isDragging()) return;
  if (state() == RefreshState::Idle && y < threshold) {
    setState(RefreshState::Pulling);
  } else if (state() == RefreshState::Pulling && y >= threshold) {
    setState(RefreshState::Idle);
  }
}

void RefreshHeader::scrollViewPanStateDidChange(ScrollView& /*scroll*/, GestureRecognizer::State state) {
  bool released = state == GestureRecognizer::State::Ended || state == GestureRecognizer::State::Cancelled;
  // The scroll view reports the release before it clears its dragging flag. setState therefore
  // leaves the offset alone, and the motion that follows springs to the widened edge.
  if (released && this->state() == RefreshState::Pulling) setState(RefreshState::Refreshing);
}

void RefreshHeader::setState(RefreshState state) {
  RefreshState old = this->state();
  if (state == old) return;
  // Holds the header until the end even if the action releases it.
  auto keep = shared_from_this();
  RefreshComponent::setState(state);
  auto scroll = scrollView();
  if (state == RefreshState::Refreshing && scroll) {
    EdgeInsets inset = originalInset_;
    inset.top += pullDistance();
    scroll->setContentInset(inset);
    // Pulled by hand the release springs to the new edge; started by code it scrolls there.
    if (!scroll->isDragging() && scroll->contentOffset().y > -inset.top)
      scroll->setContentOffset({scroll->contentOffset().x, -inset.top}, true);
    setPullingPercent(1);
    updateLastUpdatedTime();
    callRefreshingAction();
    return;
  }
  if (old == RefreshState::Refreshing && state == RefreshState::Idle) {
    // Stored before the update at the end of the method, so the label already shows this refresh.
    platform::UserDefaults::standard().set(key_, platform::Clock::current().now());
    if (scroll) {
      scroll->setContentInset(originalInset_);
      if (!scroll->isDragging() && scroll->contentOffset().y < -originalInset_.top)
        scroll->setContentOffset({scroll->contentOffset().x, -originalInset_.top}, true);
    }
    setPullingPercent(0);
  }
  updateLastUpdatedTime();
}

}  // namespace ui
