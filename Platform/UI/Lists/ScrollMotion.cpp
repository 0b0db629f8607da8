#include "ui/ScrollMotion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

ScrollMotion::ScrollMotion(double offset, double velocity, double minOffset, double maxOffset, bool bounces,
                           double rate)
    : offset_(offset),
      velocity_(std::isfinite(velocity) ? velocity : 0),
      min_(minOffset),
      max_(std::max(minOffset, maxOffset)),
      bounces_(bounces),
      rate_(rate > 0 && rate < 1 ? rate : kNormalRate) {
  if (!bounces_) offset_ = std::clamp(offset_, min_, max_);
  finished_ = std::isnan(edgeBeyond()) && std::fabs(velocity_) < kStopSpeed;
  if (finished_) velocity_ = 0;
}

double ScrollMotion::edgeBeyond() const {
  if (offset_ < min_) return min_;
  if (offset_ > max_) return max_;
  return std::numeric_limits<double>::quiet_NaN();
}

double ScrollMotion::step(double dt) {
  if (finished_ || !(dt > 0)) return offset_;
  double edge = edgeBeyond();
  if (std::isnan(edge)) {
    stepGlide(dt);
  } else {
    stepSpring(dt, edge);
  }
  return offset_;
}

void ScrollMotion::stepGlide(double dt) {
  // v(t) = v0 * rate^(1000 t); the offset is its exact integral over the step.
  double k = 1000 * std::log(rate_);
  double decay = std::exp(k * dt);
  double next = offset_ + velocity_ * (decay - 1) / k;
  velocity_ *= decay;
  if (next < min_ || next > max_) {
    double edge = next < min_ ? min_ : max_;
    if (!bounces_) {
      offset_ = edge;
      velocity_ = 0;
      finished_ = true;
      return;
    }
    // Past the edge the spring takes over with the speed the glide had.
    offset_ = next;
    return;
  }
  offset_ = next;
  if (std::fabs(velocity_) < kStopSpeed) {
    velocity_ = 0;
    finished_ = true;
  }
}

void ScrollMotion::stepSpring(double dt, double edge) {
  // Critically damped: d(t) = (d0 + (v0 + w d0) t) e^(-w t).
  const double w = kSpringOmega;
  double d0 = offset_ - edge;
  double b = velocity_ + w * d0;
  double e = std::exp(-w * dt);
  double d = (d0 + b * dt) * e;
  velocity_ = (velocity_ - w * b * dt) * e;
  offset_ = edge + d;
  bool crossedBack = (d0 < 0) != (d < 0);
  if (crossedBack || (std::fabs(d) < 0.5 && std::fabs(velocity_) < kStopSpeed)) {
    offset_ = edge;
    velocity_ = 0;
    finished_ = true;
  }
}

double ScrollMotion::dragged(double startOffset, double translation, double minOffset, double maxOffset, bool bounces) {
  maxOffset = std::max(minOffset, maxOffset);
  auto edgeOf = [&](double offset) { return offset < minOffset ? minOffset : maxOffset; };
  auto inside = [&](double offset) { return offset >= minOffset && offset <= maxOffset; };
  // Work on the undamped offset the finger would give, then damp the part past the edge.
  double undamped =
      inside(startOffset) ? startOffset : edgeOf(startOffset) + (startOffset - edgeOf(startOffset)) / kRubberBand;
  // A finger moving down (positive translation) pulls the content towards smaller offsets.
  double free = undamped - translation;
  if (inside(free)) return free;
  if (!bounces) return std::clamp(free, minOffset, maxOffset);
  return edgeOf(free) + (free - edgeOf(free)) * kRubberBand;
}

}  // namespace ui
