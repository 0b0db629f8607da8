/*
 * Recognises a tap by the required number of fingers. maxTouches_ keeps the largest number of
 * fingers down at once, and the outcome is decided when the last one lifts. One finger too many,
 * or a centroid further than allowableMovement from start_, fails it earlier.
 */
#include "ui/TapGestureRecognizer.h"

#include <cmath>

namespace ui {

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::make(Action action) {
  auto tap = std::make_shared<TapGestureRecognizer>();
  if (action) tap->addTarget(std::move(action));
  return tap;
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches) {
  GestureRecognizer::touchesBegan(touches);
  if (numberOfTouches() == 1 && maxTouches_ == 0) start_ = centroidInWindow();
  maxTouches_ = std::max(maxTouches_, numberOfTouches());
  if (numberOfTouches() > numberOfTouchesRequired) setState(State::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches) {
  GestureRecognizer::touchesMoved(touches);
  Point p = centroidInWindow();
  if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement) setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches) {
  GestureRecognizer::touchesEnded(touches);
  if (numberOfTouches() > 0) return;  // the tap ends with its last finger
  // The current count is already zero here, so the largest is compared. With two required, fingers
  // that lift one after the other still count as 2, while a single finger leaves 1 and fails.
  bool enoughFingers = maxTouches_ == numberOfTouchesRequired;
  maxTouches_ = 0;
  setState(enoughFingers ? State::Ended : State::Failed);
}

void TapGestureRecognizer::touchesCancelled(const TouchSet& touches) {
  GestureRecognizer::touchesCancelled(touches);
  maxTouches_ = 0;
  setState(State::Failed);
}

}  // namespace ui
