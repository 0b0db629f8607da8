#include "ui/DisplayLink.h"

#include "platform/Clock.h"
#include "platform/Timer.h"

namespace ui {

std::shared_ptr<DisplayLink> DisplayLink::make(std::weak_ptr<void> target, Action action) {
  return std::shared_ptr<DisplayLink>(new DisplayLink(std::move(target), std::move(action)));
}

DisplayLink::DisplayLink(std::weak_ptr<void> target, Action action)
    : target_(std::move(target)), action_(std::move(action)) {}

DisplayLink::~DisplayLink() {
  if (timer_) timer_->invalidate();
}

void DisplayLink::addToRunLoop(platform::RunLoop* loop, const std::string& mode) {
  if (!valid_ || timer_) return;
  timestamp_ = platform::Clock::current().monotonic();
  // The run loop keeps the link (as the platform's does) until it is invalidated or its
  // target goes; the link never keeps its target.
  auto self = shared_from_this();
  timer_ = platform::Timer::scheduled(
      kFrameInterval, true, [self](platform::Timer&) { self->tick(); }, mode, loop);
}

void DisplayLink::tick() {
  if (!valid_) return;
  if (target_.expired()) {
    invalidate();  // the target is gone: nothing left to call
    return;
  }
  timestamp_ = platform::Clock::current().monotonic();
  if (paused_) return;
  ++frames_;
  auto keep = shared_from_this();
  if (action_) action_(*this);
}

void DisplayLink::invalidate() {
  valid_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
  action_ = nullptr;
}

}  // namespace ui
