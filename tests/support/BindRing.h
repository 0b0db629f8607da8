#pragma once
// The count-down ring ticks on a global-queue timer source that posts each tick to the main
// queue, so after the manual clock moves a second the tick still has two threads to cross: wait
// for it (bounded in real time, the clock stays where it is).
#include <chrono>
#include <memory>

#include "WQCountDownView.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace kzbindtest {

inline bool waitForTicks(const WQCountDownView& ring, int ticks) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ring.ticksHandled() < ticks) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::RunLoop::main().runOnce(0.005);
  }
  return true;
}

// Moves the clock on one second at a time, each time waiting for the ring's tick.
// `step` moves the clock (a UiDriver's advance, or the clock's own).
template <typename Step>
bool advanceRing(const std::shared_ptr<WQCountDownView>& ring, int seconds, Step step) {
  // The first tick is posted at the start, before the clock moves.
  if (ring->ticksHandled() == 0 && !waitForTicks(*ring, 1)) return false;
  for (int i = 0; i < seconds; ++i) {
    const int before = ring->ticksHandled();
    step(1.0);
    if (!waitForTicks(*ring, before + 1)) return false;
  }
  return true;
}

// Moves the clock on a second at a time until the ring has ended (at most `limit` seconds).
template <typename Step>
bool runRingOut(const std::shared_ptr<WQCountDownView>& ring, Step step, int limit = 200) {
  if (ring->ticksHandled() == 0 && !waitForTicks(*ring, 1)) return false;
  for (int i = 0; i < limit && ring->isTicking(); ++i) {
    const int before = ring->ticksHandled();
    step(1.0);
    if (!waitForTicks(*ring, before + 1)) return false;
  }
  return !ring->isTicking();
}

}  // namespace kzbindtest
