#pragma once
// A tap: a touch that lifts without having moved more than allowableMovement points.
// Discrete: it ends (is recognised) on touch up, or fails.
#include "ui/GestureRecognizer.h"

namespace ui {

class TapGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<TapGestureRecognizer> make(Action action = nullptr);

  size_t numberOfTouchesRequired = 1;
  double allowableMovement = 10;

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;

 private:
  Point start_;
  size_t maxTouches_ = 0;
};

}  // namespace ui
