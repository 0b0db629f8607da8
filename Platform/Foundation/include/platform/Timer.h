#pragma once
// A run-loop timer. A repeating timer keeps its schedule (each fire date is the previous one
// plus the interval, skipping missed ones) and never fires after invalidate().
// An interval of zero or less is taken as 0.0001 s, as the phone platform does.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/RunLoop.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Handler = std::function<void(Timer&)>;

  // Made and added to the run loop (the calling thread's by default) at once.
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Handler handler,
                                          const std::string& mode = kDefaultRunLoopMode, RunLoop* loop = nullptr);
  // Made but not scheduled; schedule(loop) adds it.
  static std::shared_ptr<Timer> make(double interval, bool repeats, Handler handler,
                                     const std::string& mode = kDefaultRunLoopMode);
  void schedule(RunLoop& loop);

  void invalidate();  // thread-safe
  bool isValid() const;
  void fire();  // runs the handler now; a one-shot timer is then invalidated
  double interval() const { return interval_; }
  bool repeats() const { return repeats_; }
  const std::string& mode() const { return mode_; }
  int modeNumber() const { return modeNumber_; }
  double fireDate() const;  // monotonic seconds
  void setFireDate(double monotonic);

 private:
  Timer(double interval, bool repeats, Handler handler, std::string mode);
  friend class RunLoop;
  void fireFromLoop(double now);

  double interval_;
  bool repeats_;
  Handler handler_;
  std::string mode_;
  int modeNumber_;
  mutable std::mutex mutex_;
  double fireDate_ = 0;
  bool valid_ = true;
  RunLoop* loop_ = nullptr;
};

}  // namespace platform

KZ_API_END
