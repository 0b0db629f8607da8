#include "FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kztest {

// The kernel picks an unused port for a socket bound to port 0. Once the socket is closed the
// port is free, but anyone may take it before the peer binds it: a peer that cannot bind is
// started again on other ports (see Mosquitto::start).
std::vector<uint16_t> freePorts(size_t count) {
  std::vector<int> fds;
  std::vector<uint16_t> ports;
  for (size_t i = 0; i < count; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "freePorts: socket");
    fds.push_back(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // A port that was never bound would read as 0, which a peer takes as "any port".
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      const int error = errno;
      for (int open : fds) ::close(open);
      throw std::system_error(error, std::generic_category(), "freePorts: bind");
    }
    ports.push_back(ntohs(addr.sin_port));
  }
  for (int fd : fds) ::close(fd);
  return ports;
}

uint16_t freePort() { return freePorts(1).front(); }

}  // namespace kztest
