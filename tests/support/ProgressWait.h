#pragma once
// Waits of tests that move much data through real peers: a slow machine only makes them take
// longer, and they give up only when nothing moved for a long while.
#include <cstdint>
#include <functional>

namespace platform {
class RunLoop;
}

namespace kztest {

// Runs the loop until done() holds, for as long as progress() keeps changing. False when done()
// still does not hold after progress() stood still for stallSeconds.
bool runWhileMoving(platform::RunLoop& loop, const std::function<bool()>& done,
                    const std::function<uint64_t()>& progress, double stallSeconds);

}  // namespace kztest
