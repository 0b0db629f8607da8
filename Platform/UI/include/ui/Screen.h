#pragma once
// The main screen: its size in points and its scale. Both come from the setting KZ_SCREEN,
// written "WIDTHxHEIGHT@SCALE" (for example "375x812@2"; 375x667@2 when unset or unreadable),
// and can be set by a host or a test for stable pictures.
#include <mutex>
#include <string_view>

#include "ui/Geometry.h"

namespace ui {

class Screen {
 public:
  static Screen& main();

  Rect bounds() const;
  double scale() const;
  // The current display mode in pixels: the bounds times the scale.
  Size pixelSize() const;
  void setBounds(Rect bounds);  // a size that is not finite and positive is ignored
  void setScale(double scale);  // a scale that is not positive becomes 1
  // Reads KZ_SCREEN again, dropping sizes set in code.
  void reload();
  // Parses "WIDTHxHEIGHT@SCALE" ("@SCALE" may be left out: scale 1). False for anything else.
  static bool parse(std::string_view text, Size& size, double& scale);

 private:
  Screen();
  mutable std::mutex mutex_;
  Rect bounds_{0, 0, 375, 667};
  double scale_ = 2;
};

// Design points: a length of n points of the 375-point-wide design on this screen,
// ceil(W * n / 375) with W the main screen's width read at this call. Computed so that exact
// products stay exact (W = 414, n = 375 gives 414, not 415).
double S(double n);

}  // namespace ui
