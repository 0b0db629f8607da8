#pragma once
// A TCP proxy on loopback for fault tests: it forwards every connection it accepts to one
// target port, on a thread of its own, until the test cuts the connections (reset) or turns
// them into a black hole (kept open, every byte swallowed in both directions), which is how
// a half-open link looks to both ends.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kztest {

class LoopbackProxy {
 public:
  explicit LoopbackProxy(uint16_t targetPort);
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  uint16_t port() const { return port_; }
  // Resets every current connection on both sides; later connections are forwarded.
  void cut();
  // Closes every current connection in order (FIN on both sides), as a peer that hangs up does.
  void close();
  // Every current connection stops forwarding but stays open until a side closes it;
  // later connections are forwarded.
  void blackHole();
  // Connections accepted so far (a reconnect shows as a new one).
  int accepted() const;
  // Connections being forwarded or black-holed now.
  size_t connections() const;
  // Bytes forwarded so far, both directions together: how a test sees a slow transfer move.
  uint64_t bytesForwarded() const { return forwarded_; }

 private:
  struct Pair {
    int client = -1;
    int target = -1;
    bool blackHoled = false;
  };
  void serve();
  void wake();
  static void closeBoth(Pair& pair, bool reset);

  uint16_t targetPort_;
  uint16_t port_ = 0;
  int listen_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;
  mutable std::mutex mutex_;
  std::vector<Pair> pairs_;
  bool cutRequested_ = false, closeRequested_ = false, blackHoleRequested_ = false, stopping_ = false;
  int accepted_ = 0;
  std::atomic<uint64_t> forwarded_{0};
  std::thread thread_;
};

}  // namespace kztest
