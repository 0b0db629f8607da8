#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Clock.h"

using namespace platform;

// A run loop's timer thread reads Clock::current() while a test installs and removes manual
// clocks; the reference it holds must stay valid (ThreadSanitizer and the address sanitizer
// report the read of a freed clock).
TEST(ClockTest, CurrentStaysReadableWhileClocksAreSwapped) {
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::thread reader([&] {
    while (!stop) {
      const Clock& clock = Clock::current();
      if (clock.monotonic() > 0) ++reads;
    }
  });
  // Swapping goes on until the reader has read many times: in an optimised build 500 swaps end
  // before the reader thread has even started.
  for (int i = 0; i < 500 || reads.load() < 1000; ++i) {
    ManualClockGuard guard;
    guard->advance(0);
  }
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_FALSE(Clock::current().isManual());
}

TEST(ClockTest, ManualClockMovesOnlyWhenAdvanced) {
  ManualClockGuard guard;
  const double mono = Clock::current().monotonic(), wall = Clock::current().now();
  guard->advance(2.5);
  EXPECT_DOUBLE_EQ(Clock::current().monotonic(), mono + 2.5);
  EXPECT_DOUBLE_EQ(Clock::current().now(), wall + 2.5);
}
