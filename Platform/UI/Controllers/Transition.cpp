#include "Transition.h"

#include "platform/RunLoop.h"
#include "platform/Timer.h"

namespace ui {

namespace {
size_t running = 0;  // main thread
}

size_t runningTransitionCount() { return running; }

std::shared_ptr<Transition> Transition::start(bool animated, std::function<void()> end, double duration) {
  auto t = std::shared_ptr<Transition>(new Transition());
  t->end_ = std::move(end);
  ++running;
  if (!animated || !(duration > 0)) {
    t->finish();
    return t;
  }
  // The timer keeps the transition: its end steps must run even if nobody else holds it.
  t->timer_ = platform::Timer::scheduled(
      duration, false, [t](platform::Timer&) { t->finish(); }, platform::kCommonRunLoopModes);
  return t;
}

Transition::~Transition() {
  if (end_) --running;
}

void Transition::finish() {
  if (!end_) return;
  auto keep = shared_from_this();
  auto end = std::move(end_);
  end_ = nullptr;
  --running;
  if (timer_) timer_->invalidate();
  timer_.reset();
  end();
}

}  // namespace ui
