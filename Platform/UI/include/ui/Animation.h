#pragma once
// Keyed layer animations that run on platform::Clock: a basic animation of one key path from
// one value to another, and a group of animations. An animation added to a layer is copied;
// it ends by a run-loop timer of the thread that added it (the main thread), so a manual clock
// drives it in tests. While it runs, the layer's presentation value of its key path follows
// the timing curve; the model value is never changed by an animation.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/Color.h"
#include "ui/Geometry.h"

namespace ui {

// A value an animation moves between. Monostate means "none given".
using AnimationValue = std::variant<std::monostate, double, Point, Size, Rect, Color, AffineTransform>;

// Interpolates between two values of the same kind; a pair of different kinds jumps at the end.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double progress);

enum class TimingFunction { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };
// The curve at a fraction of the time (0...1), as the platform's cubic Bézier timing curves.
double applyTiming(TimingFunction timing, double fraction);

class Animation {
 public:
  virtual ~Animation() = default;
  virtual std::shared_ptr<Animation> clone() const = 0;

  double duration = 0.25;  // seconds of the animation's own time
  double beginTime = 0;    // seconds after being added before it starts
  double speed = 1;        // its time runs this many times faster than the clock; 0 pauses it
  TimingFunction timingFunction = TimingFunction::Default;
  // Removed from its layer once it ends; otherwise it stays, holding its end value.
  bool removedOnCompletion = true;
  // Shows its start value while it waits for its beginTime (otherwise the model value).
  bool fillsBackwards = false;
  // Called when it starts, and when it stops: finished is false when it was removed (or
  // replaced under its key) before its end.
  std::function<void()> didStart;
  std::function<void(bool finished)> didStop;

  // Clock seconds from being added to its end: beginTime + duration / speed (infinite at
  // speed 0).
  double activeDuration() const;
  // The progress (0...1, after the timing curve) at a time since it was added; nothing
  // before it starts.
  std::optional<double> progressAt(double elapsed) const;
  // The value this animation gives a key path at a time since it was added, over the given
  // underlying value; nothing when it does not animate that key path at that time.
  virtual std::optional<AnimationValue> valueAt(const std::string& keyPath, double elapsed,
                                                const AnimationValue& underlying) const = 0;
  // Whether it animates the key path (a group: any member does).
  virtual bool animates(const std::string& keyPath) const = 0;
};

class BasicAnimation : public Animation {
 public:
  static std::shared_ptr<BasicAnimation> make(std::string keyPath);
  explicit BasicAnimation(std::string keyPath) : keyPath(std::move(keyPath)) {}
  std::shared_ptr<Animation> clone() const override { return std::make_shared<BasicAnimation>(*this); }

  std::string keyPath;
  AnimationValue fromValue;  // none: the layer's value when added
  AnimationValue toValue;    // none: the layer's model value

  std::optional<AnimationValue> valueAt(const std::string& keyPath, double elapsed,
                                        const AnimationValue& underlying) const override;
  bool animates(const std::string& path) const override { return path == keyPath; }
};

// Members run on the group's time: a member's beginTime counts from the group's start, and
// members are cut at the group's duration.
class AnimationGroup : public Animation {
 public:
  static std::shared_ptr<AnimationGroup> make(std::vector<std::shared_ptr<Animation>> animations = {});
  AnimationGroup() = default;
  AnimationGroup(const AnimationGroup& other);
  std::shared_ptr<Animation> clone() const override { return std::make_shared<AnimationGroup>(*this); }

  std::vector<std::shared_ptr<Animation>> animations;

  std::optional<AnimationValue> valueAt(const std::string& keyPath, double elapsed,
                                        const AnimationValue& underlying) const override;
  bool animates(const std::string& path) const override;
};

// How many animations run now on layers of this process (those that have not ended). Tests
// and the UI driver use it to let the screen settle.
size_t runningAnimationCount();

}  // namespace ui
