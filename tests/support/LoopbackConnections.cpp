#include "LoopbackConnections.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

namespace kztest {

namespace {

// Inodes of the sockets this process holds open.
std::set<unsigned long> ownSockets() {
  std::set<unsigned long> inodes;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return inodes;
  // readdir is safe on a stream of its own, as this one is.
  while (dirent* entry = ::readdir(fds)) {  // NOLINT(concurrency-mt-unsafe)
    char target[64];
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  ::closedir(fds);
  return inodes;
}

// Calls `each` with the local port and state of each of this process's connections to the port.
void forEachConnection(int port, const std::function<void(unsigned, unsigned)>& each) {
  const auto own = ownSockets();
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  char remote[16];
  while (std::getline(table, line)) {
    unsigned localPort = 0, remotePort = 0, state = 0;
    unsigned long inode = 0;
    if (std::sscanf(line.c_str(), "%*d: %*8s:%4x %8s:%4x %2x %*8x:%*8x %*2x:%*8x %*8x %*u %*d %lu", &localPort, remote,
                    &remotePort, &state, &inode) != 5)
      continue;
    if (std::string(remote) == "0100007F" && int(remotePort) == port && own.count(inode)) each(localPort, state);
  }
}

}  // namespace

size_t openConnectionsTo(int port) {
  size_t count = 0;
  forEachConnection(port, [&](unsigned, unsigned state) {
    if (state == 0x01 || state == 0x02) ++count;  // established, or opening
  });
  return count;
}

std::string connectionsTo(int port) {
  std::string text;
  forEachConnection(port, [&](unsigned localPort, unsigned state) {
    char line[32];
    std::snprintf(line, sizeof line, "%u %02X\n", localPort, state);
    text += line;
  });
  return text;
}

}  // namespace kztest
