#pragma once
// A loopback TCP port that nothing listens on right now, for a peer a test or benchmark starts.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kztest {

uint16_t freePort();
// Distinct ports: all are held until each is known, so the kernel never hands one out twice.
std::vector<uint16_t> freePorts(size_t count);

}  // namespace kztest
