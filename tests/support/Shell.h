#pragma once
// Runs a shell command line for a test's set-up (openssl, ip route, stopping a peer) and waits
// for it. Unlike std::system it leaves the process's signal handling alone, so it is safe while
// the kit's threads run.
#include <string>

namespace kztest {

// The command's exit status (0: success); -1 when it could not run or ended by a signal.
int runShell(const std::string& command);

}  // namespace kztest
