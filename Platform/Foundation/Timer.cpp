/*
 * Calls a handler at a monotonic date, once or at a steady interval, in step with a run loop.
 * schedule() ties the timer to one loop, fireFromLoop() runs the handler once the date has come,
 * and invalidate() stops later calls. mutex_ guards the date, validity and loop, and is released
 * before the loop or the handler is called.
 */
#include "platform/Timer.h"

#include <cmath>

#include "platform/Clock.h"

namespace platform {

namespace {
constexpr double kMinimumInterval = 0.0001;
}

Timer::Timer(double interval, bool repeats, Handler handler, std::string mode)
    : interval_(interval > 0 ? interval : kMinimumInterval),
      repeats_(repeats),
      handler_(std::move(handler)),
      mode_(std::move(mode)),
      modeNumber_(RunLoop::modeNumber(mode_)) {
  // An interval of zero or less makes the timer due at once; interval_ stays positive because
  // fireFromLoop() divides by it.
  fireDate_ = Clock::current().monotonic() + (interval > 0 ? interval : 0);
}

std::shared_ptr<Timer> Timer::make(double interval, bool repeats, Handler handler, const std::string& mode) {
  return std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(handler), mode));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Handler handler, const std::string& mode,
                                        RunLoop* loop) {
  auto timer = make(interval, repeats, std::move(handler), mode);
  timer->schedule(loop ? *loop : RunLoop::current());
  return timer;
}

void Timer::schedule(RunLoop& loop) {
  {
    std::lock_guard lock(mutex_);
    // loop_ is set once, so a second schedule() does nothing, even with another loop.
    if (!valid_ || loop_) return;
    loop_ = &loop;
  }
  loop.addTimer(shared_from_this());
}

void Timer::invalidate() {
  RunLoop* loop;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    valid_ = false;
    loop = loop_;
  }
  if (loop) loop->removeTimer(this);
}

bool Timer::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

double Timer::fireDate() const {
  std::lock_guard lock(mutex_);
  return fireDate_;
}

void Timer::setFireDate(double monotonic) {
  RunLoop* loop;
  {
    std::lock_guard lock(mutex_);
    fireDate_ = monotonic;
    loop = loop_;
  }
  if (loop) {
    loop->timerMoved(this, monotonic);
    loop->wakeUp();
  }
}

void Timer::fire() {
  auto self = shared_from_this();
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    handler = handler_;
  }
  // A one-shot timer is still valid when its handler starts here; fireFromLoop() invalidates it
  // first.
  if (handler) handler(*this);
  if (!repeats_) invalidate();
}

void Timer::fireFromLoop(double now) {
  auto self = shared_from_this();  // the handler may drop the last other reference
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!valid_ || fireDate_ > now) return;
    handler = handler_;
    if (repeats_) {
      // Keep the schedule: the next date is a whole number of intervals after the last one.
      double missed = std::floor((now - fireDate_) / interval_);
      // With interval 2, due at 10 and called at 15, missed is 2, so the date becomes 16 and the
      // handler runs once, not three times.
      fireDate_ += interval_ * (missed + 1);
    }
  }
  if (!repeats_) invalidate();
  if (handler) handler(*this);
}

}  // namespace platform
