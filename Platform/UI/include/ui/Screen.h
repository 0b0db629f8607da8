#pragma once
// The main screen: its size in points and its scale. Headless, so both are settable (tests, hosts
// that render screens later pin them for stable pictures).
#include <mutex>

#include "ui/Geometry.h"

namespace ui {

class Screen {
 public:
  static Screen& main();

  Rect bounds() const;
  double scale() const;
  // The current display mode in pixels: the bounds times the scale.
  Size pixelSize() const;
  void setBounds(Rect bounds);
  void setScale(double scale);

 private:
  Screen() = default;
  mutable std::mutex mutex_;
  Rect bounds_{0, 0, 375, 667};
  double scale_ = 2;
};

}  // namespace ui
