#include <gtest/gtest.h>

#include "LoadingDotWave.h"

namespace {

using LoadingDotWave::dotSize;
constexpr double kSmall = 9, kLarge = 12;

TEST(LoadingDotWave, DotsGrowInTurnThenShrinkInTheSameOrder) {
  struct Case {
    int64_t ms;
    int dot;
    double size;
  } cases[] = {
      {0, 0, kSmall},
      {0, 7, kSmall},
      // Phase 33 of cycle 0: dot 0 has grown by two thirds of the difference, dot 1 starts.
      {33, 0, kSmall + 2.0},
      {33, 1, kSmall},
      {49, 0, kSmall + 49 * 3 / 49.5},
      {50, 0, kLarge},
      {299, 0, kLarge},
      // The last dot starts at 231 and is done at 280.5.
      {230, 7, kSmall},
      {280, 7, kSmall + 49 * 3 / 49.5},
      {281, 7, kLarge},
      // Cycle 1: all start large and shrink in the same order.
      {300, 0, kLarge},
      {300, 7, kLarge},
      {333, 0, kLarge - 2.0},
      {350, 0, kSmall},
      {599, 7, kSmall},
      // Cycle 2 grows again.
      {600, 0, kSmall},
      {633, 0, kSmall + 2.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(dotSize(c.ms, c.dot, kSmall, kLarge), c.size, 1e-9) << c.ms << " " << c.dot;
}

}  // namespace
