#pragma once
// A screen transition in progress (push, pop, presentation, dismissal): its end steps run once,
// after kTransitionDuration on the clock when animated, at once otherwise, or early when a
// newer transition needs the screens settled first.
#include <functional>
#include <memory>

namespace platform {
class Timer;
}

namespace ui {

class Transition : public std::enable_shared_from_this<Transition> {
 public:
  // Starts it: an animated transition ends on a run-loop timer; another ends before this returns.
  static std::shared_ptr<Transition> start(bool animated, std::function<void()> end, double duration);
  ~Transition();
  // Runs the end steps now, if they have not run.
  void finish();
  bool isRunning() const { return static_cast<bool>(end_); }

 private:
  Transition() = default;
  std::function<void()> end_;
  std::shared_ptr<platform::Timer> timer_;
};

// Transitions that have not ended, for the UI driver to let screens settle.
size_t runningTransitionCount();

}  // namespace ui
