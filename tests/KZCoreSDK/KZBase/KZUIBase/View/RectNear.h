/*
 * Compares two rectangles by x, y, width and height and passes when each pair differs by less than
 * 1e-9; a failure prints both. It is inline so that several test sources can include it.
 */
#pragma once
// Frames computed from text metrics carry rounding noise in the last bits: compare them closely,
// not exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/Geometry.h"

inline ::testing::AssertionResult rectNear(const ui::Rect& actual, const ui::Rect& expected) {
  const double e = 1e-9;
  // A NaN in either rectangle fails, since comparing it is false.
  if (std::abs(actual.origin.x - expected.origin.x) < e && std::abs(actual.origin.y - expected.origin.y) < e &&
      std::abs(actual.size.width - expected.size.width) < e && std::abs(actual.size.height - expected.size.height) < e)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.origin.x << ", " << actual.origin.y << ", " << actual.size.width
                                       << ", " << actual.size.height << ") is not (" << expected.origin.x << ", "
                                       << expected.origin.y << ", " << expected.size.width << ", "
                                       << expected.size.height << ")";
}
