#include "LoopbackConnections.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace kztest {

size_t openConnectionsTo(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  size_t count = 0;
  char remote[16];
  while (std::getline(table, line)) {
    unsigned remotePort = 0, state = 0;
    if (std::sscanf(line.c_str(), "%*d: %*8s:%*4x %8s:%4x %2x", remote, &remotePort, &state) != 3) continue;
    bool established = state == 0x01, opening = state == 0x02;
    if (std::string(remote) == "0100007F" && int(remotePort) == port && (established || opening)) ++count;
  }
  return count;
}

}  // namespace kztest
