/*
 * Works out the value an animation gives a key path at a given elapsed time. The time is shifted
 * by beginTime, scaled by speed, divided by duration and bent by a timing curve, and the resulting
 * progress blends two values of the same kind. A group passes its own local time to its members
 * and hands each one the value left by those before it. An empty optional means that the animation
 * has no value for that path at that moment. The only shared state is an atomic count of running
 * animations.
 */
#include "ui/Animation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "AnimationRegistry.h"

namespace ui {

namespace {
std::atomic<size_t> running{0};

double lerp(double a, double b, double t) { return a + (b - a) * t; }
Point lerp(Point a, Point b, double t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }
Size lerp(Size a, Size b, double t) { return {lerp(a.width, b.width, t), lerp(a.height, b.height, t)}; }

// x(t) and y(t) of a cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1), (x2, y2).
double bezier(double p1, double p2, double t) {
  double u = 1 - t;
  // The term for the first point is missing because that point is 0; the last term has no factor
  // because its point is 1.
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}
// x is the elapsed fraction: the search finds the t at which the curve reaches x, and the answer
// is the height y at that t. With the control points (0.42, 0) and (0.58, 1), x = 0.5 is met on
// the first pass at t = 0.5 and gives 0.5.
double solveCurve(double x1, double y1, double x2, double y2, double x) {
  // Bisection on x(t): monotonic for control points within 0...1, and exact enough.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 60; ++i) {
    t = (lo + hi) / 2;
    double xt = bezier(x1, x2, t);
    if (std::fabs(xt - x) < 1e-12) break;
    if (xt < x)
      lo = t;
    else
      hi = t;
  }
  return bezier(y1, y2, t);
}
}  // namespace

namespace detail {
void animationStarted() { ++running; }
void animationEnded() {
  size_t n = running.load();
  // Stops at zero, since an unsigned count would wrap to a huge number. A failed exchange reloads
  // n, so the zero check is repeated with the fresh value.
  while (n > 0 && !running.compare_exchange_weak(n, n - 1)) {
  }
}
}  // namespace detail

size_t runningAnimationCount() { return running.load(); }

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t) {
  // Values of different kinds cannot be blended, so the start is held until t reaches 1 and then
  // the end takes over.
  if (from.index() != to.index() || std::holds_alternative<std::monostate>(from)) return t >= 1 ? to : from;
  if (auto a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), t);
  if (auto a = std::get_if<Point>(&from)) return lerp(*a, std::get<Point>(to), t);
  if (auto a = std::get_if<Size>(&from)) return lerp(*a, std::get<Size>(to), t);
  if (auto a = std::get_if<Rect>(&from)) {
    const Rect& b = std::get<Rect>(to);
    return Rect{lerp(a->origin, b.origin, t), lerp(a->size, b.size, t)};
  }
  if (auto a = std::get_if<Color>(&from)) {
    const Color& b = std::get<Color>(to);
    return Color{lerp(a->red, b.red, t), lerp(a->green, b.green, t), lerp(a->blue, b.blue, t),
                 lerp(a->alpha, b.alpha, t)};
  }
  // A transform is the one kind left here; a new kind in AnimationValue needs its own branch
  // above, or std::get throws. The entries are blended one by one: halfway from scale 1 to scale 3
  // is scale 2.
  const auto& a = std::get<AffineTransform>(from);
  const auto& b = std::get<AffineTransform>(to);
  return AffineTransform{lerp(a.a, b.a, t), lerp(a.b, b.b, t),   lerp(a.c, b.c, t),
                         lerp(a.d, b.d, t), lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
}

double applyTiming(TimingFunction timing, double x) {
  x = std::clamp(x, 0.0, 1.0);
  switch (timing) {
    case TimingFunction::Linear: return x;
    case TimingFunction::EaseIn: return solveCurve(0.42, 0, 1, 1, x);
    case TimingFunction::EaseOut: return solveCurve(0, 0, 0.58, 1, x);
    case TimingFunction::EaseInEaseOut: return solveCurve(0.42, 0, 0.58, 1, x);
    case TimingFunction::Default: return solveCurve(0.25, 0.1, 0.25, 1, x);
  }
  return x;
}

double Animation::activeDuration() const {
  // Zero, negative and NaN speeds all land here. An infinite duration keeps the completion checks
  // in valueAt from firing at a finite time.
  if (!(speed > 0)) return std::numeric_limits<double>::infinity();
  // Speed shortens the run but not the delay: beginTime 1, duration 2 and speed 2 end at 1 + 2 / 2
  // = 2.
  return std::max(0.0, beginTime) + std::max(0.0, duration) / speed;
}

std::optional<double> Animation::progressAt(double elapsed) const {
  double local = (elapsed - std::max(0.0, beginTime)) * speed;
  if (local < 0) return std::nullopt;
  // Without a duration the animation is at its end at once, and the division is avoided. With
  // beginTime 1, speed 2 and duration 4, an elapsed time of 2 gives local 2 and fraction 0.5.
  double fraction = duration > 0 ? std::min(local / duration, 1.0) : 1.0;
  return applyTiming(timingFunction, fraction);
}

std::shared_ptr<BasicAnimation> BasicAnimation::make(std::string keyPath) {
  return std::make_shared<BasicAnimation>(std::move(keyPath));
}

std::optional<AnimationValue> BasicAnimation::valueAt(const std::string& path, double elapsed,
                                                      const AnimationValue& underlying) const {
  if (path != keyPath) return std::nullopt;
  // An animation that is kept passes this check and holds its end value, because progressAt stops
  // at 1.
  if (elapsed >= activeDuration() && removedOnCompletion) return std::nullopt;
  auto progress = progressAt(elapsed);
  // During the delay there is no progress; fillsBackwards then shows the start value through the
  // 0.0 below.
  if (!progress && !fillsBackwards) return std::nullopt;
  // A missing end is filled by the underlying value, so setting toValue alone animates from what
  // is there now.
  const AnimationValue& from = std::holds_alternative<std::monostate>(fromValue) ? underlying : fromValue;
  const AnimationValue& to = std::holds_alternative<std::monostate>(toValue) ? underlying : toValue;
  return interpolate(from, to, progress.value_or(0.0));
}

std::shared_ptr<AnimationGroup> AnimationGroup::make(std::vector<std::shared_ptr<Animation>> animations) {
  auto group = std::make_shared<AnimationGroup>();
  group->animations = std::move(animations);
  return group;
}

AnimationGroup::AnimationGroup(const AnimationGroup& other) : Animation(other) {
  // Members are copied too: a group added to a layer must not change with the caller's objects.
  for (const auto& a : other.animations)
    if (a) animations.push_back(a->clone());
}

std::optional<AnimationValue> AnimationGroup::valueAt(const std::string& path, double elapsed,
                                                      const AnimationValue& underlying) const {
  if (elapsed >= activeDuration() && removedOnCompletion) return std::nullopt;
  double local = (elapsed - std::max(0.0, beginTime)) * speed;
  if (local < 0) return std::nullopt;
  // Members of a group that is kept after its end see time stand still at the group's duration:
  // with a duration of 2, a member of duration 5 stays at time 2.
  local = std::min(local, std::max(0.0, duration));
  std::optional<AnimationValue> value;
  AnimationValue current = underlying;
  for (const auto& member : animations) {
    if (!member) continue;
    // Each result becomes the underlying value for the next member, so the last member with a
    // value decides, and it can build on the earlier ones.
    if (auto v = member->valueAt(path, local, current)) {
      value = v;
      current = *v;
    }
  }
  return value;
}

bool AnimationGroup::animates(const std::string& path) const {
  return std::any_of(animations.begin(), animations.end(), [&](const auto& a) { return a && a->animates(path); });
}

}  // namespace ui
