/*
 * Forwards bytes between accepted clients and one loopback port from a single poll loop. The
 * public calls that change connections only set a flag under the mutex and write a byte to a pipe;
 * the byte ends the poll, and the thread applies the flags at the top of its next pass. While the
 * thread runs, it alone changes the list of pairs, so it may read the list without the lock, but
 * it changes it with the lock held because other threads ask for its size.
 */
#include "LoopbackProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kztest {

namespace {
sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Writes everything: the proxy's sockets are blocking, and on loopback a peer that reads
// keeps up. A failed write is left to the next read on that side to notice.
void writeAll(int fd, const char* data, ssize_t length) {
  while (length > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, data, size_t(length), MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n;
    length -= n;
  }
}
}  // namespace

LoopbackProxy::LoopbackProxy(uint16_t targetPort) : targetPort_(targetPort) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  auto addr = loopback(0);
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0)
    throw std::runtime_error("proxy: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  int fds[2];
  // Non-blocking, so that the loop in serve() can drain the pipe until it is empty without hanging
  // there.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("proxy: pipe");
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
  // Started last, because serve() uses the listener and the pipe at once.
  thread_ = std::thread([this] { serve(); });
}

LoopbackProxy::~LoopbackProxy() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  // After the join no other thread touches the pairs, so they are closed without the lock.
  thread_.join();
  for (auto& pair : pairs_) closeBoth(pair, false);
  ::close(listen_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void LoopbackProxy::wake() {
  char c = 1;
  // The result may be ignored: if the pipe is full, its unread bytes already wake the poll.
  [[maybe_unused]] auto n = ::write(wakeWrite_, &c, 1);
}

// Returns once the request is noted; the resets follow on the proxy's thread, so a caller that
// needs them done has to wait for their effect.
void LoopbackProxy::cut() {
  {
    std::lock_guard lock(mutex_);
    cutRequested_ = true;
  }
  wake();
}

void LoopbackProxy::close() {
  {
    std::lock_guard lock(mutex_);
    closeRequested_ = true;
  }
  wake();
}

size_t LoopbackProxy::connections() const {
  std::lock_guard lock(mutex_);
  return pairs_.size();
}

void LoopbackProxy::blackHole() {
  {
    std::lock_guard lock(mutex_);
    blackHoleRequested_ = true;
  }
  wake();
}

int LoopbackProxy::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

void LoopbackProxy::closeBoth(Pair& pair, bool reset) {
  for (int fd : {pair.client, pair.target}) {
    if (fd < 0) continue;
    if (reset) {
      // Linger 0: close sends RST, as a link that dies does.
      linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fd);
  }
  // A client of -1 marks the pair as dead until serve() erases it.
  pair.client = pair.target = -1;
}

void LoopbackProxy::serve() {
  char buffer[64 * 1024];
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (cutRequested_ || closeRequested_) {
        // When a cut and a close are both pending, the cut wins and every pair is reset.
        for (auto& pair : pairs_) closeBoth(pair, cutRequested_);
        pairs_.clear();
        cutRequested_ = closeRequested_ = false;
      }
      if (blackHoleRequested_) {
        for (auto& pair : pairs_) pair.blackHoled = true;
        blackHoleRequested_ = false;
      }
    }
    // Slot 0 is the listener, slot 1 the pipe, and pair i has its client at 2 + 2i and its target
    // at 3 + 2i.
    std::vector<pollfd> fds{{listen_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    for (auto& pair : pairs_) {
      fds.push_back({pair.client, POLLIN, 0});
      fds.push_back({pair.target, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[1].revents) {
      while (::read(wakeRead_, buffer, sizeof buffer) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) {
      int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto addr = loopback(targetPort_);
        std::lock_guard lock(mutex_);
        ++accepted_;
        if (::connect(target, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
          pairs_.push_back({client, target, false});
        } else {
          ::close(target);
          ::close(client);  // nothing to forward to: the client sees the connection end
        }
      }
    }
    // Pairs were only appended since fds was built, so indexes 2 + 2i still match.
    std::lock_guard lock(mutex_);
    // With i = 2 this is pair 1, in slots 4 and 5. A pair accepted in this pass has no slot yet
    // and waits for the next poll.
    for (size_t i = 0; i + 2 < fds.size(); i += 2) {
      Pair& pair = pairs_[i / 2];
      // The client check skips the second side when the first has just closed the pair.
      for (int side = 0; side < 2 && pair.client >= 0; ++side) {
        const pollfd& p = fds[2 + i + size_t(side)];
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        int from = side == 0 ? pair.client : pair.target;
        int to = side == 0 ? pair.target : pair.client;
        // Black-holed pairs are read too: the bytes are dropped, and the end of a connection is
        // still noticed.
        ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) {
          closeBoth(pair, false);
        } else if (!pair.blackHoled) {
          writeAll(to, buffer, n);
          forwarded_ += uint64_t(n);
        }
      }
    }
    // Erasing waits until after the loop, since it shifts the indexes that tie pairs to slots.
    std::erase_if(pairs_, [](const Pair& pair) { return pair.client < 0; });
  }
}

}  // namespace kztest
