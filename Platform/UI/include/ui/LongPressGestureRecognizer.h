#pragma once
// A long press: a touch held at least minimumPressDuration seconds (on the clock) without
// moving more than allowableMovement points before that. Continuous: it begins when the time
// is up, reports changed on every move after that, and ends when the touch lifts, so its
// targets hear from it more than once per press.
#include <memory>

#include "ui/GestureRecognizer.h"

namespace platform {
class Timer;
}

namespace ui {

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<LongPressGestureRecognizer> make(Action action = nullptr);
  ~LongPressGestureRecognizer() override;
  bool isContinuous() const override { return true; }

  double minimumPressDuration = 0.5;
  double allowableMovement = 10;
  size_t numberOfTouchesRequired = 1;

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;
  void reset() override;

 private:
  void stopTimer();
  Point start_;
  std::shared_ptr<platform::Timer> timer_;
};

}  // namespace ui
