#pragma once
// One finger on the screen, from touch down to lift: where it is in the window, the view it
// began in, and its phase. The touch router makes and moves touches.
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/Geometry.h"
#include "ui/Responder.h"

namespace ui {

class View;
class Window;
class GestureRecognizer;

class Touch {
 public:
  enum class Phase { Began, Moved, Stationary, Ended, Cancelled };

  uint64_t identifier = 0;
  Phase phase = Phase::Began;
  double timestamp = 0;  // monotonic clock seconds of the last change
  int tapCount = 1;
  Point locationInWindow;
  Point previousLocationInWindow;
  std::weak_ptr<View> view;  // the view hit when it began
  std::weak_ptr<Window> window;
  // The recognisers that receive this touch (those of the view and its ancestors).
  std::vector<std::weak_ptr<GestureRecognizer>> gestureRecognizers;

  // The location in a view's coordinates; in the window's when the view is null.
  Point location(const View* in) const;
  Point previousLocation(const View* in) const;
};

}  // namespace ui
