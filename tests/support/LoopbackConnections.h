#pragma once
// What the kernel lists about TCP connections to a loopback port (this network namespace).
#include <cstddef>

namespace kztest {

// Connections to 127.0.0.1:port that are open or opening; one that the server closed (the
// client's end waiting to close) no longer counts.
size_t openConnectionsTo(int port);

}  // namespace kztest
