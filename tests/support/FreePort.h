#pragma once
// A loopback TCP port that nothing listens on right now, for a peer a test or benchmark starts.
#include <cstdint>

namespace kztest {

uint16_t freePort();

}  // namespace kztest
