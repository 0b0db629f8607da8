/*
 * Gives a touch's present and previous points, stored in window coordinates, in the coordinates of
 * a view; with null they stay in the window's.
 */
#include "ui/Touch.h"

#include "ui/View.h"

namespace ui {

Point Touch::location(const View* in) const {
  return in ? in->convertPointFrom(locationInWindow, nullptr) : locationInWindow;
}

Point Touch::previousLocation(const View* in) const {
  return in ? in->convertPointFrom(previousLocationInWindow, nullptr) : previousLocationInWindow;
}

}  // namespace ui
