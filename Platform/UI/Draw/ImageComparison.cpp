/*
 * Compares two images pixel by pixel in straight RGBA, counts the pixels beyond a tolerance and
 * paints a picture of where they lie. Images of different pixel size are reported as such, with no
 * further comparison.
 */
#include "ui/ImageComparison.h"

#include <algorithm>
#include <cstdlib>

namespace ui {

ImageDifference compareImages(const Image& actual, const Image& expected, int tolerance) {
  ImageDifference out;
  out.sameSize = actual.pixelWidth() == expected.pixelWidth() && actual.pixelHeight() == expected.pixelHeight();
  if (!out.sameSize) return out;
  const int w = actual.pixelWidth(), h = actual.pixelHeight();
  std::vector<uint8_t> a = actual.straightRGBA(), e = expected.straightRGBA();
  std::vector<uint8_t> diff(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    const uint8_t* p = &a[i * 4];
    const uint8_t* q = &e[i * 4];
    // Alpha counts like a colour channel, and the largest channel difference decides. A delta
    // equal to the tolerance still passes.
    int delta = std::abs(p[3] - q[3]);
    if (p[3] != 0 || q[3] != 0)
      for (int c = 0; c < 3; ++c) delta = std::max(delta, std::abs(p[c] - q[c]));
    out.largestDelta = std::max(out.largestDelta, delta);
    uint8_t* d = &diff[i * 4];  // B, G, R, A
    if (delta > tolerance) {
      ++out.differingPixels;
      d[0] = 0, d[1] = 0, d[2] = 255, d[3] = 255;
    } else {
      // The reference as a light grey, so the red stands out where it lies.
      int grey = (q[0] * 30 + q[1] * 59 + q[2] * 11) / 100;
      // Dividing by 3 keeps the reference pale: opaque black becomes 255 - 85 = 170, while white
      // or fully transparent pixels become 255.
      uint8_t level = static_cast<uint8_t>(255 - (255 - grey) * q[3] / 255 / 3);
      d[0] = d[1] = d[2] = level, d[3] = 255;
    }
  }
  out.picture = Image::fromPixels(w, h, std::move(diff), actual.scale());
  return out;
}

}  // namespace ui
