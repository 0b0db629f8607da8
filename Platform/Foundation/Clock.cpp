#include "platform/Clock.h"

#include <chrono>
#include <vector>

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
// Every clock that was ever installed, kept for the process: current() hands out a reference
// that another thread (a run loop's timer thread) may still be reading when the clock is
// replaced, so a replaced clock is never freed. Tests install a few small clocks; the real clock
// is one instance.
std::vector<std::shared_ptr<Clock>>& retired() {
  static auto* clocks = new std::vector<std::shared_ptr<Clock>>();
  return *clocks;
}
const std::shared_ptr<Clock>& realClock() {
  static auto* clock = new std::shared_ptr<Clock>(installed());
  return *clock;
}
}  // namespace

Clock& Clock::current() {
  std::lock_guard lock(clockMutex());
  return *installed();
}

std::shared_ptr<Clock> Clock::currentShared() {
  std::lock_guard lock(clockMutex());
  return installed();
}

void Clock::install(const std::shared_ptr<Clock>& clock) {
  {
    std::lock_guard lock(clockMutex());
    realClock();  // the first clock, made before anything replaces it
    if (installed() != realClock()) retired().push_back(installed());
    installed() = clock ? clock : realClock();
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
