/*
 * Recognises fingers held still for minimumPressDuration. When the required number of fingers is
 * down, their centroid is stored in start_ and a one-shot timer is armed; if the state is still
 * Possible when it fires, the press begins, and later moves and lifts report Changed and Ended. An
 * extra finger, a drift beyond allowableMovement or an early lift stops the timer and fails the
 * gesture.
 */
#include "ui/LongPressGestureRecognizer.h"

#include <cmath>

#include "platform/Timer.h"

namespace ui {

std::shared_ptr<LongPressGestureRecognizer> LongPressGestureRecognizer::make(Action action) {
  auto press = std::make_shared<LongPressGestureRecognizer>();
  if (action) press->addTarget(std::move(action));
  return press;
}

LongPressGestureRecognizer::~LongPressGestureRecognizer() { stopTimer(); }

void LongPressGestureRecognizer::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches) {
  GestureRecognizer::touchesBegan(touches);
  if (numberOfTouches() > numberOfTouchesRequired) {
    stopTimer();
    if (state() == State::Possible) setState(State::Failed);
    return;
  }
  if (numberOfTouches() != numberOfTouchesRequired || state() != State::Possible) return;
  start_ = centroidInWindow();
  stopTimer();
  // The timer's block holds a weak reference, so a waiting timer does not keep the recogniser
  // alive; lock() gives null once it is gone.
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  timer_ = platform::Timer::scheduled(
      minimumPressDuration, false,
      [weak](platform::Timer&) {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        if (!self) return;
        self->timer_.reset();
        if (self->state() == State::Possible) self->setState(State::Began);
      },
      platform::kCommonRunLoopModes);
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches) {
  GestureRecognizer::touchesMoved(touches);
  if (state() == State::Possible) {
    Point p = centroidInWindow();
    // The limit counts until the press begins; after that any distance is a Changed. With a limit
    // of 10, a drift of (6, 8) is exactly 10 and still passes.
    if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement) {
      stopTimer();
      setState(State::Failed);
    }
  } else if (state() == State::Began || state() == State::Changed) {
    setState(State::Changed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches) {
  GestureRecognizer::touchesEnded(touches);
  stopTimer();
  // The first finger to lift settles the gesture, even when several were required.
  if (state() == State::Began || state() == State::Changed)
    setState(State::Ended);
  else
    setState(State::Failed);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet& touches) {
  GestureRecognizer::touchesCancelled(touches);
  stopTimer();
  if (state() == State::Began || state() == State::Changed)
    setState(State::Cancelled);
  else
    setState(State::Failed);
}

void LongPressGestureRecognizer::reset() {
  stopTimer();
  GestureRecognizer::reset();
}

}  // namespace ui
