#pragma once
// A display link: a timer that calls its action once per screen refresh (60 Hz), on a run
// loop in the given modes ("common" keeps it running while the user scrolls). The run loop
// keeps the link until it is invalidated; the link holds its target weakly and stops itself
// once the target is gone, so a view that owns a link never keeps itself alive through it.
// Owners invalidate their link in their destructor.
#include <functional>
#include <memory>
#include <string>

#include "platform/RunLoop.h"

namespace platform {
class Timer;
}

namespace ui {

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
 public:
  static constexpr double kFrameInterval = 1.0 / 60;
  using Action = std::function<void(DisplayLink&)>;

  // A link that calls the action while the target lives.
  static std::shared_ptr<DisplayLink> make(std::weak_ptr<void> target, Action action);
  // The same with a member function of the target.
  template <typename T>
  static std::shared_ptr<DisplayLink> make(const std::shared_ptr<T>& target, void (T::*method)(DisplayLink&)) {
    std::weak_ptr<T> weak = target;
    return make(std::weak_ptr<void>(target), [weak, method](DisplayLink& link) {
      if (auto t = weak.lock()) (t.get()->*method)(link);
    });
  }
  ~DisplayLink();
  DisplayLink(const DisplayLink&) = delete;
  DisplayLink& operator=(const DisplayLink&) = delete;

  // Starts calling the action on the run loop (the calling thread's when null), every frame.
  void addToRunLoop(platform::RunLoop* loop = nullptr, const std::string& mode = platform::kCommonRunLoopModes);
  // Stops for good.
  void invalidate();
  bool isValid() const { return valid_; }
  bool isPaused() const { return paused_; }
  void setPaused(bool paused) { paused_ = paused; }

  // The clock time (monotonic seconds) of the frame being drawn, and of the next one.
  double timestamp() const { return timestamp_; }
  double targetTimestamp() const { return timestamp_ + kFrameInterval; }
  double duration() const { return kFrameInterval; }
  // Frames delivered so far.
  uint64_t frameCount() const { return frames_; }

 private:
  DisplayLink(std::weak_ptr<void> target, Action action);
  void tick();

  std::weak_ptr<void> target_;
  Action action_;
  std::shared_ptr<platform::Timer> timer_;
  bool valid_ = true;
  bool paused_ = false;
  double timestamp_ = 0;
  uint64_t frames_ = 0;
};

}  // namespace ui
