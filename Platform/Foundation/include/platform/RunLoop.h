#pragma once
// One run loop per thread, on epoll: posted work, timers and file-descriptor sources.
// runUntil() may be called from inside a handler of the same run loop (re-entrant).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class Timer;

inline constexpr const char* kDefaultRunLoopMode = "default";
inline constexpr const char* kCommonRunLoopModes = "common";

class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The calling thread's run loop, made on first use and kept for the thread's life.
  static RunLoop& current();
  // The run loop of the process's main thread.
  static RunLoop& main();
  static bool isMainThread();
  // The run loop of the current thread, shared (for objects that must keep a loop alive).
  static std::shared_ptr<RunLoop> currentShared();

  // Thread-safe: work runs on this loop's thread at its next pass, in posting order.
  void post(std::function<void()> work);

  // File-descriptor sources (EPOLLIN/EPOLLOUT...). Called on this loop's thread only.
  using SourceHandler = std::function<void(uint32_t events)>;
  uint64_t addSource(int fd, uint32_t events, SourceHandler handler);
  // False when the descriptor is no longer watched (closed since, or never added).
  bool modifySource(uint64_t source, uint32_t events);
  void removeSource(uint64_t source);

  // Runs until stop() is called.
  void run(const std::string& mode = kDefaultRunLoopMode);
  // Runs until the predicate holds or the timeout (seconds on the clock) passes.
  // Returns whether the predicate held.
  bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds = std::numeric_limits<double>::infinity(),
                const std::string& mode = kDefaultRunLoopMode);
  // Runs for a span of the clock's time (a manual clock does not move by itself: use advance()).
  void runFor(double seconds, const std::string& mode = kDefaultRunLoopMode);
  // One pass: handles what is ready, waiting at most maxWait seconds. Returns whether anything ran.
  bool runOnce(double maxWait, const std::string& mode = kDefaultRunLoopMode);
  void stop();
  void wakeUp();

  // Fires the timers due at the clock's present time (used by ManualClock::advance).
  void fireDueTimers(const std::string& mode);
  // Earliest fire date (monotonic) of a valid timer that may fire in the given mode.
  double nextTimerDate(const std::string& mode) const;
  std::string currentMode() const;
  std::thread::id threadId() const { return thread_; }
  bool isCurrent() const { return std::this_thread::get_id() == thread_; }

  // Used by Timer.
  void addTimer(const std::shared_ptr<Timer>& timer);
  void removeTimer(const Timer* timer);
  void timerMoved(const Timer* timer, double fireDate);

  // Every live run loop, so that a manual clock can wake them.
  static void wakeAll();

  // A mode's number: "default" 0, "common" 1, others numbered on first use (for the process).
  static int modeNumber(const std::string& mode);
  static std::string modeName(int number);

 private:
  RunLoop();
  bool runPosted();
  bool fireTimers(int mode);
  double nextTimerDateLocked(int mode) const;
  void pushTimer(const Timer* timer, double fireDate);

  std::thread::id thread_;
  int epoll_ = -1;
  int wake_ = -1;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  // The timers, and for each mode a heap of their fire dates earliest first. A timer whose
  // date moves gets a new entry; entries that no longer match their timer are dropped as they
  // come up, so finding what is due never walks every timer.
  struct TimerEntry {
    double date;
    uint64_t order;  // when the timer was added: equal dates fire in that order
    const Timer* timer;
  };
  struct TimerState {
    std::shared_ptr<Timer> timer;
    uint64_t order;
  };
  std::map<const Timer*, TimerState> timers_;
  mutable std::vector<std::vector<TimerEntry>> heaps_;  // by mode number
  uint64_t nextTimerOrder_ = 0;
  mutable size_t heapEntries_ = 0;
  struct Source {
    int fd;
    SourceHandler handler;
  };
  std::map<uint64_t, std::shared_ptr<Source>> sources_;
  uint64_t nextSource_ = 1;
  std::atomic<int> stopRequests_{0};
  std::vector<int> modeStack_;
};

}  // namespace platform

KZ_API_END
