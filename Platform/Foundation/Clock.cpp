#include "platform/Clock.h"

#include <chrono>

#include "platform/RunLoop.h"

namespace platform {

namespace {
// Kept for the process (never destroyed): threads may read the clock while the process exits.
std::mutex& clockMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::shared_ptr<Clock>& installed() {
  static auto* clock = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
  return *clock;
}
}  // namespace

Clock& Clock::current() { return *currentShared(); }

std::shared_ptr<Clock> Clock::currentShared() {
  std::lock_guard lock(clockMutex());
  return installed();
}

void Clock::install(std::shared_ptr<Clock> clock) {
  {
    std::lock_guard lock(clockMutex());
    installed() = clock ? std::move(clock) : std::make_shared<RealClock>();
  }
  RunLoop::wakeAll();  // waits computed on the old clock must be recomputed
}

double RealClock::monotonic() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double RealClock::now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(double wallStart, double monotonicStart) : wall_(wallStart), mono_(monotonicStart) {}

double ManualClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return mono_;
}

double ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void ManualClock::setNow(double wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

void ManualClock::advance(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  RunLoop& loop = RunLoop::current();
  const std::string mode = loop.currentMode();
  double target;
  {
    std::lock_guard lock(mutex_);
    target = mono_ + seconds;
  }
  // Step to each due timer in turn, so timers fire in time order and read the time they were due at.
  for (;;) {
    double next = loop.nextTimerDate(mode);
    double stepTo;
    {
      std::lock_guard lock(mutex_);
      stepTo = (next <= target) ? std::max(next, mono_) : target;
      wall_ += stepTo - mono_;
      mono_ = stepTo;
    }
    loop.fireDueTimers(mode);
    if (stepTo >= target) break;
  }
  RunLoop::wakeAll();
}

ManualClockGuard::ManualClockGuard() : clock_(std::make_shared<ManualClock>()) { Clock::install(clock_); }
ManualClockGuard::~ManualClockGuard() { Clock::install(nullptr); }

}  // namespace platform
