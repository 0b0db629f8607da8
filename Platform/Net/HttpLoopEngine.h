#pragma once
// Data tasks started on the main thread run on the main run loop itself: libcurl's multi
// interface is driven by the loop (each socket libcurl wants watched is a run-loop source, its
// timer a timerfd source), and a transfer's end is reported in place, with no hand-off to
// another thread and back. The timer runs on real time whatever clock is installed, since
// libcurl keeps its own time.
#include <curl/curl.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "HttpTransfer.h"

namespace platform {

class RunLoop;

class HttpLoopEngine {
 public:
  // The engine of the main run loop, made on first use and kept for the process.
  static HttpLoopEngine& main();  // NOLINT(bugprone-exception-escape): a member, not the program's main

  // On the loop's thread. The transfer's end never reaches its blocks inside this call.
  void start(const std::shared_ptr<HttpTransfer>& transfer);
  // Any thread. The cancel reaches the transfer's blocks at a later pass of the loop.
  void cancel(const std::shared_ptr<HttpTransfer>& transfer);
  // Work from inside a libcurl callback (progress reports), run once libcurl has returned.
  void afterCurl(std::function<void()> work);

  HttpLoopEngine(const HttpLoopEngine&) = delete;
  HttpLoopEngine& operator=(const HttpLoopEngine&) = delete;

 private:
  explicit HttpLoopEngine(RunLoop& loop);
  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
  static int onTimer(CURLM* multi, long timeoutMs, void* self);
  static int onCloseSocket(void* self, curl_socket_t socket);
  void wantTimer(long timeoutMs);
  // A step of libcurl at the loop's next pass (once, however often it is asked for meanwhile).
  void postStep();
  void arm(int64_t deadline);
  void timerFired();
  // One step of libcurl for a socket (or its timer), then the reports it produced: in place, or
  // queued on the loop when the step is taken inside a caller's call.
  void drive(curl_socket_t socket, int events, bool inPlace = true);
  void defer(const std::shared_ptr<HttpTransfer>& transfer, HttpTransfer::Outcome outcome);
  void postFlush();
  void runDeferred();
  // libcurl's step and the ends it produced, without reporting them.
  void step(curl_socket_t socket, int events);
  std::shared_ptr<HttpTransfer> take(CURL* easy);
  void recycle(SpareHandle spare);
  // Hands a transfer to libcurl; false when it ended instead (it is then reported later).
  bool admit(const std::shared_ptr<HttpTransfer>& transfer);
  // Admits waiting transfers of hosts that have room again; true when any was added.
  bool admitWaiting();
  void wait(const std::shared_ptr<HttpTransfer>& transfer);
  // Takes a waiting transfer out of its host's line and the deadlines.
  void stopWaiting(const std::shared_ptr<HttpTransfer>& transfer);
  // Ends the waiting transfers whose time-out has passed.
  void expireWaiting(int64_t now);
  // Sets the timerfd for a deadline when it is earlier than the one set.
  void armFor(int64_t deadline);

  RunLoop& loop_;
  CURLM* multi_ = nullptr;
  int timerFd_ = -1;
  // What libcurl's timer asks for and what the timerfd is set to (monotonic nanoseconds, -1 for
  // none). The timerfd is set again only for an earlier time: waking early costs less than a
  // system call each time libcurl moves its deadline on.
  int64_t wanted_ = -1;
  int64_t armed_ = -1;
  bool starting_ = false;
  bool stepPosted_ = false;
  // The sockets the loop watches for libcurl. A parked one belongs to an idle connection that
  // libcurl no longer asks about; it is watched until its next transfer or its close.
  struct Watch {
    uint64_t id = 0;
    uint32_t events = 0;
    bool parked = false;
  };
  std::map<curl_socket_t, Watch> sources_;
  void unwatch(std::map<curl_socket_t, Watch>::iterator watched);
  std::map<CURL*, std::shared_ptr<HttpTransfer>> running_;
  // Each host has at most kAdmittedPerHost transfers in libcurl; the others wait here in the order
  // they started. libcurl looks through its own list of transfers waiting for a connection each
  // time one is removed, which made a burst of n requests cost n * n.
  struct HostLine {
    size_t admitted = 0;
    std::deque<std::shared_ptr<HttpTransfer>> waiting;
  };
  std::unordered_map<std::string, HostLine> hosts_;
  std::multimap<int64_t, std::shared_ptr<HttpTransfer>> waitDeadlines_;
  bool roomFreed_ = false;
  std::vector<SpareHandle> spare_;  // easy handles kept for the next transfers
  std::vector<std::function<void()>> afterCurl_;
  // Reports and ends waiting to be made, in the order they came; made in place at the end of a
  // step of libcurl, or at the loop's next pass when the step was taken inside a caller's call.
  std::deque<std::function<void()>> deferred_;
  bool flushPosted_ = false;
};

}  // namespace platform
