/*
 * Computes box sizes, colour matrices, sizes, rectangles and names for the image operations. The
 * functions do not call each other and keep no state, so their order does not matter. Sizes and
 * rectangles stay in floating point and are returned unrounded.
 */
#include "ZQImageMath.h"

#include <cmath>
#include <numbers>

#include "platform/Format.h"

namespace ZQImageMath {

int blurBoxSize(double radius, double scale) {
  const double r = radius * scale;
  double d = std::floor(r * 3.0 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5);
  if (!std::isfinite(d) || d < 1) d = 1;
  // Kept within what a pixel buffer can hold; a larger box blurs to the mean anyway.
  if (d > 65535) d = 65535;
  int size = static_cast<int>(d);
  // The upper limit is odd, so this step cannot pass it. Radius 10 at scale 2 gives floor(37.6 +
  // 0.5) = 38, which becomes 39.
  if (size % 2 == 0) ++size;
  return size;
}

std::array<int16_t, 16> saturationMatrix(double factor) {
  const double s = factor;
  const double values[16] = {
      0.0722 + 0.9278 * s,
      0.0722 - 0.0722 * s,
      0.0722 - 0.0722 * s,
      0,  // blue in
      0.7152 - 0.7152 * s,
      0.7152 + 0.2848 * s,
      0.7152 - 0.7152 * s,
      0,  // green in
      0.2126 - 0.2126 * s,
      0.2126 - 0.2126 * s,
      0.2126 + 0.7873 * s,
      0,  // red in
      0,
      0,
      0,
      1,  // alpha in
  };
  std::array<int16_t, 16> matrix{};
  for (size_t i = 0; i < 16; ++i) {
    float scaled = std::roundf(static_cast<float>(values[i] * kSaturationDivisor));
    // Clamped before the cast, because converting a float outside the int16_t range is undefined.
    if (scaled > INT16_MAX) scaled = INT16_MAX;
    if (scaled < INT16_MIN) scaled = INT16_MIN;
    matrix[i] = static_cast<int16_t>(scaled);
  }
  return matrix;
}

ui::Size croppingBoxSize(ui::Size imageSize, ui::Size box) {
  // An empty image would otherwise divide by zero below.
  if (imageSize.width <= 0 || imageSize.height <= 0) return box;
  if (imageSize.height > imageSize.width) return {box.width, box.width * imageSize.height / imageSize.width};
  return {box.height * imageSize.width / imageSize.height, box.height};
}

// Quarter turns swap the sides. In a 100 x 50 image, (10, 5, 20, 30) becomes (70, 15, 20, 30) for
// down, (15, 10, 30, 20) for left and (5, 70, 30, 20) for right.
ui::Rect convertCropRect(const ui::Rect& rect, ui::Size imageSize, int orientation) {
  const double w = imageSize.width, h = imageSize.height;
  const double x = rect.origin.x, y = rect.origin.y, rw = rect.size.width, rh = rect.size.height;
  switch (orientation) {
    case 1:  // down
    case 5: return {w - rw - x, h - rh - y, rw, rh};
    case 2:  // left
    case 6: return {h - rh - y, x, rh, rw};
    case 3:  // right
    case 7: return {y, w - rw - x, rh, rw};
    default: return rect;
  }
}

ui::Size scaledCopyBounds(ui::Size pixelSize, ui::Size maximum) {
  ui::Size bounds = pixelSize;
  if (pixelSize.width > maximum.width || pixelSize.height > maximum.height) {
    const double ratio = pixelSize.width / pixelSize.height;
    bounds =
        ratio > 1 ? ui::Size{maximum.width, maximum.width / ratio} : ui::Size{ratio * maximum.height, maximum.height};
  }
  return bounds;
}

std::string nameForOS(const std::string& name) {
  const auto dot = name.find('.');
  if (dot == std::string::npos || name.find('.', dot + 1) != std::string::npos) return name;
  return platform::format("%@.%@", platform::format("%@_7", name.substr(0, dot)), name.substr(dot + 1));
}

}  // namespace ZQImageMath
