#pragma once
// Dispatch queues: main() is served by the main run loop, global() is a small thread pool,
// serial(label) runs one block at a time on a thread of its own.
// after() and timer sources go by the installed clock, so a manual clock drives them in tests.
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  enum class Kind { Main, Global, Serial };
  virtual ~DispatchQueue() = default;

  static DispatchQueue& main();
  static DispatchQueue& global();
  static std::shared_ptr<DispatchQueue> serial(const std::string& label);

  virtual void async(std::function<void()> work) = 0;
  // Runs the work and waits for it. On the main queue from the main thread, or on a
  // serial queue from its own thread, the work runs inline instead of deadlocking.
  virtual void sync(const std::function<void()>& work) = 0;
  // Runs the work after the given seconds of the installed clock. A serial queue is kept alive
  // until then, as it is by work already queued on it.
  void after(double seconds, std::function<void()> work);
  virtual bool isCurrent() const = 0;
  virtual const std::string& label() const = 0;
  virtual Kind kind() const = 0;
};

class DispatchSemaphore {
 public:
  explicit DispatchSemaphore(long value = 0);
  void signal();
  // Waits for a signal; returns false when the timeout (real seconds) passes first.
  bool wait(double timeoutSeconds = std::numeric_limits<double>::infinity());

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long value_;
};

// A repeating (or one-shot) timer whose handler runs on a queue.
class DispatchTimerSource {
 public:
  DispatchTimerSource(DispatchQueue& queue, double interval, bool repeats, std::function<void()> handler);
  ~DispatchTimerSource();
  void resume();
  void cancel();
  bool isCancelled() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform

KZ_API_END
