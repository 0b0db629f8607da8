/*
 * Waits in rounds: each ends on completion, a changed counter or the stall limit, and any movement
 * earns another full round.
 */
#include "ProgressWait.h"

#include "platform/RunLoop.h"

namespace kztest {

bool runWhileMoving(platform::RunLoop& loop, const std::function<bool()>& done,
                    const std::function<uint64_t()>& progress, double stallSeconds) {
  for (;;) {
    const uint64_t seen = progress();
    if (loop.runUntil([&] { return done() || progress() != seen; }, stallSeconds) && done()) return true;
    // The last done() catches a finish that moved no counter.
    if (progress() == seen) return done();
  }
}

}  // namespace kztest
