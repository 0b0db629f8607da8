#pragma once
// The time source of everything. The real clock by default; tests install a ManualClock
// and advance() it, which fires the due timers of the calling thread's run loop in time order
// and wakes every other run loop so that they fire theirs.
#include <memory>
#include <mutex>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double monotonic() const = 0;  // seconds, never goes back
  virtual double now() const = 0;        // wall clock, seconds since 1970 with fraction
  virtual bool isManual() const { return false; }

  // The installed clock. The reference stays valid for the process, even after another clock
  // is installed, so a thread may keep reading it while a test swaps clocks.
  static Clock& current();
  // Installs a clock for the whole process; nullptr restores the real clock.
  static void install(const std::shared_ptr<Clock>& clock);
  static std::shared_ptr<Clock> currentShared();
};

class RealClock final : public Clock {
 public:
  double monotonic() const override;
  double now() const override;
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(double wallStart = 1'700'000'000.0, double monotonicStart = 1000.0);
  double monotonic() const override;
  double now() const override;
  bool isManual() const override { return true; }

  // Moves time forward by seconds, stopping at each due timer of the calling thread's
  // run loop so that timers fire in time order and see the time they were due at.
  void advance(double seconds);
  void setNow(double wall);

 private:
  mutable std::mutex mutex_;
  double wall_;
  double mono_;
};

// Installs a ManualClock for the lifetime of the guard (tests).
class ManualClockGuard {
 public:
  ManualClockGuard();
  ~ManualClockGuard();
  ManualClock& clock() { return *clock_; }
  ManualClock* operator->() { return clock_.get(); }

 private:
  std::shared_ptr<ManualClock> clock_;
};

}  // namespace platform

KZ_API_END
