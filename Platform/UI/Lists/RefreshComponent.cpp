/*
 * Holds what the pull-to-refresh header and footer share: the link to the enclosing scroll view,
 * the refresh state, the titles for each state and the lazily built label, spinner and arrow.
 * Joining a scroll view registers the component as its observer and saves the current inset in
 * originalInset_. The state changes through setState, which the header and footer extend with
 * their inset changes and the call of the action. Layout reads the state again to place and show
 * the parts.
 */
#include "ui/RefreshComponent.h"

#include <algorithm>

namespace ui {

RefreshComponent::RefreshComponent(Action refreshingAction) : action_(std::move(refreshingAction)) {
  setBackgroundColor(std::nullopt);
  setAutoresizingMask(FlexibleWidth);
}

RefreshComponent::~RefreshComponent() = default;

void RefreshComponent::didMoveToSuperview() {
  View::didMoveToSuperview();
  // Also runs when the component is taken out of its parent, so a scroll view it has left stops
  // reporting to it.
  if (auto old = scrollView_.lock()) old->removeObserver(this);
  scrollView_.reset();
  auto scroll = std::dynamic_pointer_cast<ScrollView>(superview());
  if (!scroll) return;
  scrollView_ = scroll;
  originalInset_ = scroll->contentInset();
  scroll->alwaysBounceVertical = true;
  // The pointer shares ownership with the component but points at its observer base. The scroll
  // view keeps it weakly, so registration does not prolong the component's life.
  scroll->addObserver(std::shared_ptr<ScrollViewObserver>(shared_from_this(), static_cast<ScrollViewObserver*>(this)));
  place();
  // Carries out a beginRefreshing() that came before there was a scroll view to widen.
  if (state_ == RefreshState::WillRefresh) setState(RefreshState::Refreshing);
}

void RefreshComponent::beginRefreshing() {
  // Without a scroll view in a window the wish is merely recorded as WillRefresh, and the action
  // does not run yet.
  if (scrollView() && window()) {
    setState(RefreshState::Refreshing);
  } else if (state_ != RefreshState::Refreshing) {
    setState(RefreshState::WillRefresh);
  }
}

void RefreshComponent::endRefreshing() {
  if (isRefreshing()) setState(RefreshState::Idle);
}

void RefreshComponent::setAutomaticallyChangeAlpha(bool on) {
  automaticAlpha_ = on;
  if (on && !isRefreshing()) setAlpha(pullingPercent_);
  if (!on) setAlpha(1);
}

void RefreshComponent::setPullingPercent(double percent) {
  pullingPercent_ = std::clamp(percent, 0.0, 1.0);
  // During a refresh the alpha stays at the 1 that setState gave it, whatever the percentage
  // becomes.
  if (automaticAlpha_ && !isRefreshing()) setAlpha(pullingPercent_);
}

void RefreshComponent::setTitle(std::optional<std::string> title, RefreshState state) {
  if (title) {
    titles_[state] = *title;
  } else {
    titles_.erase(state);
  }
  // The label shows the title of the current state, so another state's title is just stored until
  // that state is entered. A null title removes the entry and clears the text.
  if (state == state_ && stateLabel_) stateLabel_->setText(title);
}

std::optional<std::string> RefreshComponent::title(RefreshState state) const {
  auto it = titles_.find(state);
  return it == titles_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::shared_ptr<Label> RefreshComponent::stateLabel() {
  if (!stateLabel_) {
    stateLabel_ = Label::make();
    stateLabel_->setFont(Font::boldSystemFont(14));
    stateLabel_->setTextColor(Color::grey(0.35));
    stateLabel_->setTextAlignment(TextAlignment::Center);
    stateLabel_->setText(title(state_));
    addSubview(stateLabel_);
  }
  return stateLabel_;
}

std::shared_ptr<ActivityIndicator> RefreshComponent::indicator() {
  if (!indicator_) {
    indicator_ = ActivityIndicator::make(ActivityIndicator::Style::Gray);
    addSubview(indicator_);
  }
  return indicator_;
}

std::shared_ptr<View> RefreshComponent::arrow() {
  if (!arrow_) {
    // A small bar standing for the arrow; the renderer shows it turned while pulling.
    arrow_ = View::make(Rect(0, 0, 2, 16));
    arrow_->setBackgroundColor(Color::grey(0.35));
    arrow_->setAccessibilityIdentifier("refresh.arrow");
    addSubview(arrow_);
  }
  return arrow_;
}

// Lays out one or two centred text lines with the spinner and arrow to their left. A visible extra
// line splits the band in half: a height of 60 gives two lines of 30. With a band 320 wide from 0
// and text 100 wide, the spinner's right edge is at 160 - 50 - labelLeftInset.
void RefreshComponent::placeTextAndIndicator(const Rect& band, const std::shared_ptr<Label>& extraLine) {
  auto label = stateLabel();
  bool two = extraLine && !extraLine->isHidden();
  double lineHeight = two ? band.height() / 2 : band.height();
  label->setFrame({band.x(), band.y(), band.width(), lineHeight});
  if (two) extraLine->setFrame({band.x(), band.y() + lineHeight, band.width(), lineHeight});
  // The indicator stands labelLeftInset left of the widest text line, centred on the band.
  double textWidth = label->sizeThatFits({band.width(), band.height()}).width;
  if (two) textWidth = std::max(textWidth, extraLine->sizeThatFits({band.width(), band.height()}).width);
  double right = band.midX() - textWidth / 2 - labelLeftInset;
  auto spinner = indicator();
  Size s = spinner->bounds().size;
  spinner->setFrame({right - s.width, band.midY() - s.height / 2, s.width, s.height});
  auto mark = arrow();
  // Arrow and spinner share one centre, since the arrow is hidden while the spinner turns.
  mark->setCenter({right - s.width / 2, band.midY()});
  bool refreshing = state_ == RefreshState::Refreshing;
  mark->setHidden(refreshing || state_ == RefreshState::NoMoreData);
  mark->setTransform(state_ == RefreshState::Pulling ? AffineTransform::rotation(3.14159265358979) : AffineTransform());
}

void RefreshComponent::setState(RefreshState state) {
  if (state == state_) return;
  state_ = state;
  stateLabel()->setText(title(state));
  if (state == RefreshState::Refreshing) {
    indicator()->startAnimating();
    setAlpha(1);
  } else {
    indicator()->stopAnimating();
  }
  // The arrow's visibility and half turn are worked out from the state during layout, so each
  // change needs a new pass.
  setNeedsLayout();
}

void RefreshComponent::callRefreshingAction() {
  // Calls a copy, so the callable survives even if the action replaces action_ or releases the
  // component.
  if (auto action = action_) action();
}

}  // namespace ui
