/*
 * Draws a ring that fills while a label counts the seconds down, then hides itself and runs a
 * completion block. startCountDown() starts both the ring's animation and a timer; the timer posts
 * tick() to the main queue, where the counter and label change. The end comes from the counter,
 * not from the animation. Removing the view from its superview ends the count without the
 * completion.
 */
#include "WQCountDownView.h"

#include <numbers>

#include "platform/DispatchQueue.h"
#include "platform/Format.h"

namespace {
constexpr const char* kGroupKey = "group";
}

// Create the view here or otherwise under a shared_ptr: the count-down relies on weak_from_this()
// and shared_from_this().
std::shared_ptr<WQCountDownView> WQCountDownView::make(ui::Rect frame, int64_t totalTime, double lineWidth,
                                                       ui::Color lineColor, Block startBlock, Block completeBlock) {
  return std::make_shared<WQCountDownView>(frame, totalTime, lineWidth, lineColor, std::move(startBlock),
                                           std::move(completeBlock));
}

WQCountDownView::WQCountDownView(ui::Rect frame, int64_t totalTime, double lineWidth, ui::Color lineColor,
                                 Block startBlock, Block completeBlock)
    : ui::View(frame),
      totalTime_(totalTime),
      progressLineWidth_(lineWidth),
      progressLineColor_(lineColor),
      startBlock_(std::move(startBlock)),
      completeBlock_(std::move(completeBlock)),
      counter_(totalTime) {
  // The grey circle goes in first so that the progress arc is drawn over it.
  layer()->addSublayer(bgCircleLayer());
  layer()->addSublayer(progressLayer());
  countLabel_ = ui::Label::make(bounds());
  countLabel_->setFont(
      ui::Font::named("Helvetica-Light", frame.size.width / 4).value_or(ui::Font::systemFont(frame.size.width / 4)));
  countLabel_->setTextColor(progressLineColor_);
  countLabel_->setTextAlignment(ui::TextAlignment::Center);
  addSubview(countLabel_);
}

WQCountDownView::~WQCountDownView() { stopTicking(); }

std::shared_ptr<ui::ShapeLayer> WQCountDownView::makeCircleLayer() const {
  const double w = frame().size.width, h = frame().size.height;
  auto circle = ui::ShapeLayer::make();
  circle->setFrame({0, 0, w, h});
  circle->setPosition({w / 2, h / 2});
  circle->setPath(ui::BezierPath::arc({w / 2, h / 2}, (w - progressLineWidth_) / 2, 0, 2 * std::numbers::pi, true));
  circle->setFillColor(ui::Color::clear());
  circle->setBackgroundColor(ui::Color::clear());
  circle->setLineWidth(progressLineWidth_);
  circle->lineCap = ui::ShapeLayer::LineCap::Round;
  // Rotated a quarter turn back, so that the arc starts at the top.
  circle->setTransform(ui::AffineTransform::rotation(-std::numbers::pi / 2));
  return circle;
}

const std::shared_ptr<ui::ShapeLayer>& WQCountDownView::bgCircleLayer() {
  if (!bgCircleLayer_) {
    bgCircleLayer_ = makeCircleLayer();
    bgCircleLayer_->setStrokeColor(ui::Color::grey(0.8, 0.5));
    bgCircleLayer_->setStrokeStart(0);
    bgCircleLayer_->setStrokeEnd(1);
  }
  return bgCircleLayer_;
}

const std::shared_ptr<ui::ShapeLayer>& WQCountDownView::progressLayer() {
  if (!progressLayer_) {
    progressLayer_ = makeCircleLayer();
    progressLayer_->setStrokeColor(progressLineColor_);
    progressLayer_->setStrokeStart(0);
    // The arc is empty until the animation drives strokeEnd from 0 to 1.
    progressLayer_->setStrokeEnd(0);
  }
  return progressLayer_;
}

const std::shared_ptr<ui::BasicAnimation>& WQCountDownView::strokeAnimationEnd() {
  if (!strokeAnimationEnd_) {
    strokeAnimationEnd_ = ui::BasicAnimation::make("strokeEnd");
    strokeAnimationEnd_->timingFunction = ui::TimingFunction::Linear;
    // One second of animation per counted second, at linear speed, keeps the arc in step with the
    // label.
    strokeAnimationEnd_->duration = static_cast<double>(totalTime_);
    strokeAnimationEnd_->fromValue = 0.0;
    strokeAnimationEnd_->toValue = 1.0;
    strokeAnimationEnd_->speed = 1;
    strokeAnimationEnd_->removedOnCompletion = false;
  }
  return strokeAnimationEnd_;
}

const std::shared_ptr<ui::AnimationGroup>& WQCountDownView::animationGroup() {
  if (!animationGroup_) {
    animationGroup_ = ui::AnimationGroup::make({strokeAnimationEnd()});
    // The group needs the same length as its stroke animation, or the arc would be cut short or
    // outlast its motion.
    animationGroup_->duration = static_cast<double>(totalTime_);
    animationGroup_->removedOnCompletion = false;
  }
  return animationGroup_;
}

void WQCountDownView::startCountDown() {
  // ticksHandled_ is not reset, so a finished count-down cannot be started again either.
  if (ticking_ || ticksHandled_ > 0) return;  // one count-down per view
  setHidden(false);
  isCountingDown_ = true;
  if (startBlock_) startBlock_();
  if (totalTime_ > 0) {
    ticking_ = true;
    // Held weakly so that the timer does not keep the view alive; a tick that arrives after the
    // view is gone is dropped.
    std::weak_ptr<View> weak = weak_from_this();
    auto post = [weak] {
      platform::DispatchQueue::main().async([weak] {
        if (auto self = std::static_pointer_cast<WQCountDownView>(weak.lock())) self->tick();
      });
    };
    // The first tick comes at once, the others every second; the source only posts them.
    platform::DispatchQueue::global().async(post);
    ticker_ = std::make_unique<platform::DispatchTimerSource>(platform::DispatchQueue::global(), 1.0, true, post);
    ticker_->resume();
  }
  progressLayer()->addAnimation(animationGroup(), kGroupKey);
}

void WQCountDownView::tick() {
  if (!ticking_) return;  // a tick posted before the ring was removed or ended
  ++ticksHandled_;
  // A total of 3 shows "3s", "2s" and "1s" at about 0, 1 and 2 seconds; the fourth tick finds 0 at
  // about 3 seconds, when the arc is full, and ends the count.
  if (counter_ < 1) {
    // Ticking stops before the completion runs, so ticks still queued return at the first test.
    stopTicking();
    isCountingDown_ = false;
    setHidden(true);
    stopCountDown();
    return;
  }
  isCountingDown_ = true;
  countLabel_->setText(platform::format("%@s", counter_));
  --counter_;
}

// Clears the ring's animation and runs the completion; it does not cancel the timer, which tick()
// has done before calling it.
void WQCountDownView::stopCountDown() {
  progressLayer()->removeAllAnimations();
  if (completeBlock_) {
    // The completion may drop the last reference to this view.
    auto keep = shared_from_this();
    // Runs a copy, because a completion that removes this view makes willMoveToSuperview() clear
    // completeBlock_ during the call.
    auto complete = completeBlock_;
    complete();
  }
}

void WQCountDownView::stopTicking() {
  // Cancelling the timer does not take back ticks already posted to the main queue; the cleared
  // flag makes tick() ignore them.
  ticking_ = false;
  if (ticker_) ticker_->cancel();
}

void WQCountDownView::willMoveToSuperview(ui::View* newSuperview) {
  // Taken off the screen: the ring stops for good, and nobody hears of its end.
  if (!newSuperview && superview()) {
    completeBlock_ = nullptr;
    stopTicking();
  }
}
