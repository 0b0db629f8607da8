#pragma once
// Compares two pictures pixel by pixel, for tests that check what a screen looks like against a
// reference picture (see tests/support/Golden.h).
#include <cstddef>
#include <memory>

#include "ui/Image.h"

namespace ui {

struct ImageDifference {
  bool sameSize = false;
  size_t differingPixels = 0;  // pixels with a channel further apart than the tolerance
  int largestDelta = 0;        // the largest channel difference found
  // The reference faded to grey with the differing pixels in red; none when the sizes differ.
  std::shared_ptr<Image> picture;
  bool matches() const { return sameSize && differingPixels == 0; }
};

// Channels are compared straight (not premultiplied), 0...255; a pixel differs when one of its
// channels is more than the tolerance apart. Colour under a fully transparent pixel does not count.
ImageDifference compareImages(const Image& actual, const Image& expected, int tolerance);

}  // namespace ui
