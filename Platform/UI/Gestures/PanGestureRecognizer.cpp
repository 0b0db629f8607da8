/*
 * Turns finger movement into a pan with a translation and a velocity. The first finger sets
 * start_, origin_ and current_; each move brings current_ to the centroid and adds a timed sample,
 * and the pan begins once enough fingers have moved kHysteresis away from start_. start_ stays put
 * for that test, while setTranslation may shift origin_. The last lift stores the velocity before
 * the final state is set, so it can be read as soon as the pan ends.
 */
#include "ui/PanGestureRecognizer.h"

#include <cmath>

#include "platform/Clock.h"
#include "ui/View.h"

namespace ui {

namespace {
double now() { return platform::Clock::current().monotonic(); }
// A vector of the window expressed in a view's coordinate system.
Point vectorIn(const View* view, Point from, Point to) {
  if (!view) return to - from;
  // Both ends are converted and then subtracted, so the view's offset cancels out and its scale or
  // rotation remains. Converting the difference alone would add the offset to it.
  return view->convertPointFrom(to, nullptr) - view->convertPointFrom(from, nullptr);
}
}  // namespace

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::make(Action action) {
  auto pan = std::make_shared<PanGestureRecognizer>();
  if (action) pan->addTarget(std::move(action));
  return pan;
}

std::shared_ptr<ScreenEdgePanGestureRecognizer> ScreenEdgePanGestureRecognizer::make(Action action) {
  auto pan = std::make_shared<ScreenEdgePanGestureRecognizer>();
  if (action) pan->addTarget(std::move(action));
  return pan;
}

Point PanGestureRecognizer::translation(const View* in) const { return vectorIn(in, origin_, current_); }

// Moves origin_ rather than storing t, so later moves add to the new value. With current_ at (50,
// 80) and t zero, origin_ becomes (50, 80), and a move to (60, 80) then reads (10, 0).
void PanGestureRecognizer::setTranslation(Point t, const View* in) {
  if (!in) {
    origin_ = current_ - t;
    return;
  }
  Point here = in->convertPointFrom(current_, nullptr);
  origin_ = in->convertPoint(here - t, nullptr);
}

Point PanGestureRecognizer::velocity(const View* in) const {
  Point v = endVelocity_;
  // The mean speed from the oldest to the newest sample: 30 points in 0.1 s give 300 points per
  // second. Samples with equal times give zero instead of a division by zero, and with fewer than
  // two samples endVelocity_ stands.
  if (samples_.size() >= 2) {
    const Sample &a = samples_.front(), &b = samples_.back();
    double dt = b.time - a.time;
    v = dt > 0 ? Point{(b.point.x - a.point.x) / dt, (b.point.y - a.point.y) / dt} : Point{};
  }
  return vectorIn(in, {0, 0}, v);
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches) {
  bool first = numberOfTouches() == 0;
  GestureRecognizer::touchesBegan(touches);
  if (first) {
    start_ = origin_ = current_ = centroidInWindow();
    samples_.clear();
    samples_.push_back({now(), current_});
    endVelocity_ = {};
    if (!acceptsStart(start_)) setState(State::Failed);
  }
  if (numberOfTouches() > maximumNumberOfTouches && state() == State::Possible) setState(State::Failed);
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches) {
  GestureRecognizer::touchesMoved(touches);
  current_ = centroidInWindow();
  double t = now();
  // Samples older than 0.1 s are dropped so that the velocity follows recent movement, but two are
  // kept so there is still a span to measure.
  samples_.push_back({t, current_});
  while (samples_.size() > 2 && t - samples_.front().time > 0.1) samples_.pop_front();
  if (state() == State::Possible) {
    if (numberOfTouches() >= minimumNumberOfTouches &&
        std::hypot(current_.x - start_.x, current_.y - start_.y) >= kHysteresis)
      setState(State::Began);
  } else if (state() == State::Began || state() == State::Changed) {
    setState(State::Changed);
  }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches) {
  GestureRecognizer::touchesEnded(touches);
  if (numberOfTouches() > 0) return;
  // A finger that rests before lifting has no speed left.
  if (!samples_.empty() && now() - samples_.back().time > 0.1) samples_.clear();
  // One sample has no span; with the list empty, velocity() returns endVelocity_, still zero from
  // touchesBegan.
  if (samples_.size() < 2) samples_.clear();
  endVelocity_ = velocity(nullptr);
  if (state() == State::Began || state() == State::Changed)
    setState(State::Ended);
  else
    setState(State::Failed);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& touches) {
  GestureRecognizer::touchesCancelled(touches);
  if (state() == State::Began || state() == State::Changed)
    setState(State::Cancelled);
  else
    setState(State::Failed);
}

void PanGestureRecognizer::reset() {
  GestureRecognizer::reset();
  samples_.clear();
}

}  // namespace ui
