#pragma once
// The wave of the loading indicator's eight dots: every 300 ms the dots grow one after another,
// clockwise from the top, each 33 ms after its neighbour and in 49.5 ms; in the next 300 ms they
// shrink in the same order.
#include <cstdint>

namespace LoadingDotWave {

inline constexpr int kDotCount = 8;
inline constexpr int64_t kCycleMilliseconds = 300;
inline constexpr int64_t kDotDelayMilliseconds = 33;
inline constexpr double kGrowMilliseconds = 49.5;

// The side of dot `index` at `elapsedMilliseconds` since the wave started, between the small and
// the large side.
inline double dotSize(int64_t elapsedMilliseconds, int index, double small, double large) {
  if (elapsedMilliseconds < 0) elapsedMilliseconds = 0;
  const int64_t cycle = elapsedMilliseconds / kCycleMilliseconds;
  const int64_t phase = elapsedMilliseconds - kCycleMilliseconds * cycle;
  const int64_t start = kDotDelayMilliseconds * index;
  const double growth = (large - small) / kGrowMilliseconds;
  if (cycle % 2 == 0) {
    if (phase < start) return small;
    double size = small + static_cast<double>(phase - start) * growth;
    return size < large ? size : large;
  }
  if (phase < start) return large;
  double size = large - static_cast<double>(phase - start) * growth;
  return size > small ? size : small;
}

}  // namespace LoadingDotWave
