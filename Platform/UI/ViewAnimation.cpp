// View animations: the changes run at once, and each view-layer property they change gets a
// basic animation from its former value to the new one, keyed by the property's key path, so
// a later animation of the same property supersedes it.
#include <cmath>
#include <memory>
#include <vector>

#include "AnimationRegistry.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "ui/View.h"

namespace ui {

namespace {

struct Change {
  std::weak_ptr<Layer> layer;
  std::string keyPath;
  AnimationValue model;         // the value before the change
  AnimationValue presentation;  // what was on screen before the change
};

struct Transaction {
  double duration = 0;
  double delay = 0;
  AnimationOptions options;
  std::vector<Change> changes;
};

// Open animation blocks of this thread, innermost last (blocks may nest). Inside a block
// without animations no block animates.
thread_local std::vector<Transaction*> openTransactions;
thread_local int disabledBlocks = 0;

// Counts the animations of one block and runs its completion after the last of them.
struct Completion {
  std::function<void(bool)> block;
  int pending = 0;
  bool finished = true;
  void oneStopped(bool ok) {
    finished = finished && ok;
    if (--pending == 0 && block) {
      auto run = std::move(block);
      block = nullptr;
      run(finished);
    }
  }
};

}  // namespace

void detail::recordLayerChange(Layer& layer, const std::string& keyPath) {
  if (openTransactions.empty()) return;
  Transaction* t = openTransactions.back();
  if (disabledBlocks > 0 || !layer.view()) return;  // only views' layers animate in view animations
  for (const auto& c : t->changes)
    if (c.keyPath == keyPath && c.layer.lock().get() == &layer) return;  // the first value counts
  t->changes.push_back(
      {layer.weak_from_this(), keyPath, layer.valueForKeyPath(keyPath), layer.presentationValue(keyPath)});
}

void View::animate(double duration, double delay, AnimationOptions options, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
  Transaction t;
  t.duration = std::isfinite(duration) && duration > 0 ? duration : 0;
  t.delay = std::isfinite(delay) && delay > 0 ? delay : 0;
  t.options = options;
  {
    // Closed again even when the changes throw.
    struct Open {
      explicit Open(Transaction* t) { openTransactions.push_back(t); }
      ~Open() { openTransactions.pop_back(); }
    } open(&t);
    if (changes) changes();
  }

  auto done = std::make_shared<Completion>();
  done->block = std::move(completion);
  for (auto& c : t.changes) {
    auto layer = c.layer.lock();
    if (!layer) continue;
    AnimationValue to = layer->valueForKeyPath(c.keyPath);
    AnimationValue from = options.beginFromCurrentState ? c.presentation : c.model;
    if (from == to && !layer->isAnimating(c.keyPath)) continue;
    if (t.duration <= 0 && t.delay <= 0) {
      // Nothing to move: an animation of the property still running is superseded.
      layer->removeAnimationForKey(c.keyPath);
      continue;
    }
    auto animation = BasicAnimation::make(c.keyPath);
    animation->fromValue = from;
    animation->toValue = to;
    animation->duration = t.duration;
    animation->beginTime = t.delay;
    animation->timingFunction = options.curve;
    animation->fillsBackwards = true;  // the old value stays on screen during the delay
    bool blocks = !options.allowUserInteraction;
    std::weak_ptr<Layer> weak = layer;
    animation->didStop = [done, weak, blocks](bool finished) {
      if (blocks)
        if (auto l = weak.lock()) --l->interactionBlocks_;
      done->oneStopped(finished);
    };
    if (blocks) ++layer->interactionBlocks_;
    ++done->pending;
    layer->addAnimation(animation, c.keyPath);
  }
  if (done->pending > 0 || !done->block) return;

  // No property moved: the block still ends after its time, or on the next turn of the loop.
  double span = t.delay + t.duration;
  auto block = std::move(done->block);
  if (span > 0) {
    platform::Timer::scheduled(
        span, false, [block](platform::Timer&) { block(true); }, platform::kCommonRunLoopModes);
  } else {
    platform::RunLoop::current().post([block] { block(true); });
  }
}

void View::animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion) {
  animate(duration, 0, AnimationOptions{}, changes, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
  struct Disabled {
    Disabled() { ++disabledBlocks; }
    ~Disabled() { --disabledBlocks; }
  } disabled;
  if (changes) changes();
}

}  // namespace ui
