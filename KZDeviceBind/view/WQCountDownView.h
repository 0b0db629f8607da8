#pragma once
// The circular count-down of the binding screens: a faint full circle, an arc that grows once
// around it over the whole time, and the seconds left in the middle ("90s" ... "1s"). At the end
// the view hides itself and calls its completion.
//
// The seconds tick on a dispatch timer source of the global queue, which only posts each tick to
// the main queue: the counter, the label and the end all live on the main thread. A ring taken
// off its superview stops ticking and never calls its completion.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/Animation.h"
#include "ui/Label.h"
#include "ui/ShapeLayer.h"
#include "ui/View.h"

namespace platform {
class DispatchTimerSource;
}

class WQCountDownView : public ui::View {
 public:
  using Block = std::function<void()>;

  static std::shared_ptr<WQCountDownView> make(ui::Rect frame, int64_t totalTime, double lineWidth, ui::Color lineColor,
                                               Block startBlock, Block completeBlock);
  WQCountDownView(ui::Rect frame, int64_t totalTime, double lineWidth, ui::Color lineColor, Block startBlock,
                  Block completeBlock);
  ~WQCountDownView() override;

  // Shows the view and starts counting. Main thread; once per view.
  void startCountDown();
  // Ends the arc's growth and calls the completion (the last tick calls it).
  void stopCountDown();

  int64_t totalTime() const { return totalTime_; }
  double progressLineWidth() const { return progressLineWidth_; }
  const ui::Color& progressLineColor() const { return progressLineColor_; }
  bool isCountingDown() const { return isCountingDown_; }
  const std::shared_ptr<ui::Label>& countLabel() const { return countLabel_; }
  const std::shared_ptr<ui::ShapeLayer>& bgCircleLayer();
  const std::shared_ptr<ui::ShapeLayer>& progressLayer();
  const std::shared_ptr<ui::BasicAnimation>& strokeAnimationEnd();
  const std::shared_ptr<ui::AnimationGroup>& animationGroup();
  bool hasCompleteBlock() const { return static_cast<bool>(completeBlock_); }

  // Ticks handled on the main thread so far (the first comes at once after the start). Tests
  // wait for it after moving the manual clock, since each tick crosses two threads.
  int ticksHandled() const { return ticksHandled_; }
  // Ticks still come (started, not yet ended nor taken off its superview).
  bool isTicking() const { return ticking_; }

 protected:
  void willMoveToSuperview(ui::View* newSuperview) override;

 private:
  std::shared_ptr<ui::ShapeLayer> makeCircleLayer() const;
  void tick();  // main thread
  void stopTicking();

  int64_t totalTime_;
  double progressLineWidth_;
  ui::Color progressLineColor_;
  Block startBlock_;
  Block completeBlock_;
  bool isCountingDown_ = false;
  std::shared_ptr<ui::Label> countLabel_;
  std::shared_ptr<ui::ShapeLayer> bgCircleLayer_;
  std::shared_ptr<ui::ShapeLayer> progressLayer_;
  std::shared_ptr<ui::BasicAnimation> strokeAnimationEnd_;
  std::shared_ptr<ui::AnimationGroup> animationGroup_;

  int64_t counter_ = 0;   // seconds left; main thread only
  bool ticking_ = false;  // main thread only
  int ticksHandled_ = 0;  // main thread only
  std::unique_ptr<platform::DispatchTimerSource> ticker_;
};
