#pragma once
// A pan: a touch that moves. Continuous: it begins once the touch has moved 10 points from
// where it went down, reports changed on every move, and ends when the touch lifts. Its
// translation counts from where the touch went down (the first 10 points included) until
// setTranslation moves that origin; its velocity is taken over the last 0.1 s of moves.
#include <deque>

#include "ui/GestureRecognizer.h"

namespace ui {

class PanGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<PanGestureRecognizer> make(Action action = nullptr);
  bool isContinuous() const override { return true; }

  size_t minimumNumberOfTouches = 1;
  size_t maximumNumberOfTouches = 10;
  static constexpr double kHysteresis = 10;

  // The movement so far, in a view's coordinate system (the window's when null).
  Point translation(const View* in) const;
  void setTranslation(Point translation, const View* in);
  // Points per second, in a view's coordinate system.
  Point velocity(const View* in) const;

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;
  void reset() override;

 protected:
  // Whether a touch that went down at this point of the window may start this pan.
  virtual bool acceptsStart(Point /*inWindow*/) const { return true; }
  Point startInWindow() const { return start_; }

 private:
  Point start_;
  Point origin_;  // where the translation counts from, in the window
  Point current_;
  struct Sample {
    double time;
    Point point;
  };
  std::deque<Sample> samples_;
  Point endVelocity_;
};

// A pan that must start near an edge of the window (the swipe-back gesture).
class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  static std::shared_ptr<ScreenEdgePanGestureRecognizer> make(Action action = nullptr);
  // How far from the left edge of the window the touch may go down.
  double edgeWidth = 20;

 protected:
  bool acceptsStart(Point inWindow) const override { return inWindow.x <= edgeWidth; }
};

}  // namespace ui
