#pragma once
// What the kernel lists about this process's TCP connections to a loopback port.
#include <cstddef>
#include <string>

namespace kztest {

// This process's connections to 127.0.0.1:port that are open or opening; one that the server
// closed (our end waiting to close) no longer counts, nor does any other process's.
size_t openConnectionsTo(int port);
// This process's connections to 127.0.0.1:port, one "local port state" pair a line (states in
// the kernel's hex): what a failed count is explained with.
std::string connectionsTo(int port);

}  // namespace kztest
