/*
 * Moves a viewport over larger content by changing the origin of its bounds, by drag, glide or
 * timed animation. A pan sets the offset directly; its release builds one ScrollMotion for each
 * axis, and a display link calls step() until both have finished. Animated scrolls use the same
 * link with a fixed start and target instead. Each path ends in applyOffset(), which tells
 * observers and then the delegate. These callbacks may scroll the view themselves, so the code
 * checks its motion state again after several of them.
 */
#include "ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "ui/Diagnostics.h"

namespace ui {

namespace {
double now() { return platform::Clock::current().monotonic(); }
// Ease-out of an animated scroll: fast at first, settling at the end.
double easeOut(double t) { return 1 - (1 - t) * (1 - t) * (1 - t); }
}  // namespace

ScrollView::ScrollView(Rect frame) : View(frame) { setClipsToBounds(true); }

std::shared_ptr<ScrollView> ScrollView::make(Rect frame) { return std::make_shared<ScrollView>(frame); }

ScrollView::~ScrollView() {
  // Stops the frame callbacks along with the view.
  if (link_) link_->invalidate();
}

template <typename F>
void ScrollView::tellObservers(F&& f) {
  // Changes made to the list during a callback leave this loop intact. An observer removed midway
  // is still called in this round if it is alive.
  auto observers = observers_;  // an observer may remove itself
  for (auto& weak : observers)
    if (auto o = weak.lock()) f(*o);
  std::erase_if(observers_, [](const auto& w) { return w.expired(); });
}

// Offsets --------------------------------------------------------------------------------------

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
  // Content of 1000 with a bottom inset of 34 in a view of 600 gives 434. Content shorter than the
  // view yields the minimum, so the maximum is never below it, as the clamps on this range
  // require.
  Point min = minimumContentOffset();
  Size view = bounds().size;
  return {std::max(min.x, contentSize_.width + contentInset_.right - view.width),
          std::max(min.y, contentSize_.height + contentInset_.bottom - view.height)};
}

bool ScrollView::scrollsVertically() const {
  return alwaysBounceVertical || maximumContentOffset().y > minimumContentOffset().y;
}

bool ScrollView::scrollsHorizontally() const {
  return alwaysBounceHorizontal || maximumContentOffset().x > minimumContentOffset().x;
}

void ScrollView::applyOffset(Point offset) {
  // An unchanged offset ends here, so a callback that sets the same offset again does not start
  // another round.
  if (offset == contentOffset()) return;
  setBounds({offset, bounds().size});
  contentOffsetDidChange();
  tellObservers([this](ScrollViewObserver& o) { o.scrollViewContentOffsetDidChange(*this); });
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset) {
  if (!offset.isFinite()) {
    warn("ScrollView: refused a content offset that is not finite: " + toString(offset));
    return;
  }
  // Stops a running glide or animation first; its next frame would otherwise overwrite the new
  // offset.
  stopMotion();
  applyOffset(offset);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
  if (!animated) return setContentOffset(offset);
  if (!offset.isFinite()) {
    warn("ScrollView: refused a content offset that is not finite: " + toString(offset));
    return;
  }
  stopMotion();
  // With no distance to cover, no link is started and the delegate hears of no animation end.
  if (offset == contentOffset()) return;
  animation_ = Animation{contentOffset(), offset, now()};
  lastFrame_ = now();
  link_ = DisplayLink::make(std::static_pointer_cast<ScrollView>(shared_from_this()), &ScrollView::step);
  link_->addToRunLoop();
}

void ScrollView::setContentSize(Size size) {
  if (!size.isFinite()) {
    warn("ScrollView: refused a content size that is not finite: " + toString(size));
    return;
  }
  if (size == contentSize_) return;
  // The offset stays as it is even if it now lies past the end; observers are told so that they
  // can adjust, as the refresh footer does by moving its frame.
  contentSize_ = size;
  tellObservers([this](ScrollViewObserver& o) { o.scrollViewContentSizeDidChange(*this); });
}

void ScrollView::setContentInset(EdgeInsets insets) {
  if (!std::isfinite(insets.top) || !std::isfinite(insets.left) || !std::isfinite(insets.bottom) ||
      !std::isfinite(insets.right)) {
    warn("ScrollView: refused content insets that are not finite");
    return;
  }
  // Neither moves the offset nor notifies anyone, so a caller that narrows the insets has to
  // scroll back itself.
  contentInset_ = insets;
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
  Rect visible = bounds();
  Point target = contentOffset();
  // The far edge is handled first and the near edge second, so the near edge wins for a rect
  // larger than the view. In a view of 600 at offset 0, a rect from 700 to 750 gives 150, while
  // one from 700 to 1400 gives 800 and then 700.
  if (rect.maxY() > visible.maxY()) target.y = rect.maxY() - visible.height();
  if (rect.minY() < target.y) target.y = rect.minY();
  if (rect.maxX() > visible.maxX()) target.x = rect.maxX() - visible.width();
  if (rect.minX() < target.x) target.x = rect.minX();
  Point min = minimumContentOffset(), max = maximumContentOffset();
  target = {std::clamp(target.x, min.x, max.x), std::clamp(target.y, min.y, max.y)};
  setContentOffset(target, animated);
}

bool ScrollView::scrollToTop() {
  if (!scrollsToTop) return false;
  if (auto d = delegate(); d && !d->scrollViewShouldScrollToTop(*this)) return false;
  setContentOffset({contentOffset().x, minimumContentOffset().y}, true);
  if (auto d = delegate()) d->scrollViewDidScrollToTop(*this);
  return true;
}

// Dragging -------------------------------------------------------------------------------------

void ScrollView::setScrollEnabled(bool enabled) {
  scrollEnabled_ = enabled;
  if (pan_) pan_->setEnabled(enabled);
}

std::shared_ptr<PanGestureRecognizer> ScrollView::panGestureRecognizer() {
  // Built once, on first request or when the view enters a window. A setScrollEnabled() call made
  // earlier is remembered in scrollEnabled_ and applied here.
  if (!pan_) {
    auto self = std::static_pointer_cast<ScrollView>(shared_from_this());
    pan_ = PanGestureRecognizer::make();
    pan_->name = "scroll view pan";
    pan_->addTarget(self, &ScrollView::handlePan);
    pan_->setDelegate(std::shared_ptr<GestureRecognizerDelegate>(self, static_cast<GestureRecognizerDelegate*>(this)));
    pan_->setEnabled(scrollEnabled_);
    addGestureRecognizer(pan_);
  }
  return pan_;
}

void ScrollView::didMoveToWindow() {
  View::didMoveToWindow();
  if (window()) panGestureRecognizer();
}

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  if (&recognizer != pan_.get()) return true;
  bool vertical = scrollsVertically(), horizontal = scrollsHorizontally();
  if (!scrollEnabled_ || (!vertical && !horizontal)) return false;
  // A view that scrolls one way only leaves a pan the other way to the views around it.
  Point t = pan_->translation(this);
  // A vertical view accepts a translation of (3, 10) and refuses (10, 3); equal parts are
  // accepted.
  if (vertical && !horizontal) return std::fabs(t.y) >= std::fabs(t.x);
  if (horizontal && !vertical) return std::fabs(t.x) >= std::fabs(t.y);
  return true;
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
  // Observers and the delegate may release the view while the gesture is being handled.
  auto keep = shared_from_this();
  auto state = pan.state();
  switch (state) {
    case GestureRecognizer::State::Began: {
      // A finger put on a moving view catches it, so dragStart_ is read from an offset that no
      // longer changes.
      stopMotion();
      tracking_ = dragging_ = true;
      dragStart_ = contentOffset();
      if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
      [[fallthrough]];
    }
    case GestureRecognizer::State::Changed: {
      Point t = pan.translation(this);
      Point min = minimumContentOffset(), max = maximumContentOffset();
      Point next = contentOffset();
      // Computed from the fixed start and the whole translation, not from the last offset, so the
      // damping past an edge does not build up from event to event.
      if (scrollsVertically()) next.y = ScrollMotion::dragged(dragStart_.y, t.y, min.y, max.y, bounces);
      if (scrollsHorizontally()) next.x = ScrollMotion::dragged(dragStart_.x, t.x, min.x, max.x, bounces);
      applyOffset(next);
      break;
    }
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled: {
      // Observers hear of the release first: a refresh control may widen the insets, and the
      // glide must spring back to the new edge.
      tellObservers([this, state](ScrollViewObserver& o) { o.scrollViewPanStateDidChange(*this, state); });
      // A cancelled pan carries no speed, yet a view left past its edge still springs back.
      Point v = state == GestureRecognizer::State::Ended ? pan.velocity(this) : Point{};
      endDragging({-v.x, -v.y});  // the content moves against the finger
      // Observers have already heard of this state; going on to the call below would tell them
      // twice.
      return;
    }
    default: break;
  }
  tellObservers([this, state](ScrollViewObserver& o) { o.scrollViewPanStateDidChange(*this, state); });
}

void ScrollView::endDragging(Point velocity) {
  tracking_ = dragging_ = false;
  if (!scrollsHorizontally()) velocity.x = 0;
  if (!scrollsVertically()) velocity.y = 0;
  // This first build finds out whether any motion will follow, which the delegate is told.
  bool decelerate = prepareMotion(velocity);
  if (auto d = delegate()) d->scrollViewDidEndDragging(*this, decelerate);
  if (!decelerate) return;
  // The delegate may have started an animated scroll of its own (a snap), which then wins;
  // an offset it set at once is where the glide starts from.
  if (animation_) return;
  // Built again because an offset set by the delegate clears the motions and moves the starting
  // point.
  if (!prepareMotion(velocity)) return;
  decelerating_ = true;
  if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
  lastFrame_ = now();
  link_ = DisplayLink::make(std::static_pointer_cast<ScrollView>(shared_from_this()), &ScrollView::step);
  link_->addToRunLoop();
}

// Gliding and animating ------------------------------------------------------------------------

bool ScrollView::prepareMotion(Point velocity) {
  Point min = minimumContentOffset(), max = maximumContentOffset();
  motionX_.emplace(contentOffset().x, velocity.x, min.x, max.x, bounces, decelerationRate);
  motionY_.emplace(contentOffset().y, velocity.y, min.y, max.y, bounces, decelerationRate);
  // One moving axis is enough. A view at rest but past an edge counts as moving too, since
  // ScrollMotion starts out finished only inside its range.
  return !motionX_->finished() || !motionY_->finished();
}

void ScrollView::stopMotion() {
  // Drops both kinds of motion without telling the delegate; step() reports an end itself when a
  // motion has run its course.
  if (link_) link_->invalidate();
  link_.reset();
  motionX_.reset();
  motionY_.reset();
  animation_.reset();
  decelerating_ = false;
}

void ScrollView::step(DisplayLink& link) {
  auto keep = shared_from_this();
  double t = link.timestamp();
  double dt = t - lastFrame_;
  lastFrame_ = t;
  if (animation_) {
    // Progress comes from the time since the start, not from a sum of frames, so skipped frames do
    // not lengthen the scroll. Halfway through, easeOut gives 0.875: a scroll from 0 to 100 stands
    // at 87.5.
    double f = std::clamp((t - animation_->start) / kScrollAnimationDuration, 0.0, 1.0);
    double e = easeOut(f);
    Point from = animation_->from, to = animation_->to;
    applyOffset({from.x + (to.x - from.x) * e, from.y + (to.y - from.y) * e});
    if (f >= 1) {
      stopMotion();
      if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
    }
    return;
  }
  if (!motionX_ || !motionY_) return stopMotion();
  applyOffset({motionX_->step(dt), motionY_->step(dt)});
  // The callbacks of applyOffset() may have stopped the motion and emptied both optionals, so they
  // are tested again before use.
  if (motionX_ && motionY_ && motionX_->finished() && motionY_->finished()) {
    stopMotion();
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
  }
}

// Observers ------------------------------------------------------------------------------------

void ScrollView::addObserver(const std::shared_ptr<ScrollViewObserver>& observer) {
  // Removing first keeps an observer that is added twice from being told twice.
  removeObserver(observer.get());
  observers_.push_back(observer);
}

void ScrollView::removeObserver(const ScrollViewObserver* observer) {
  std::erase_if(observers_, [observer](const auto& w) {
    auto o = w.lock();
    // Entries whose observer is gone are cleared out on the way.
    return !o || o.get() == observer;
  });
}

}  // namespace ui
