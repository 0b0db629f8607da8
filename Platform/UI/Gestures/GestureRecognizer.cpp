/*
 * Runs a gesture's state machine and keeps its touches, targets and failure requirements.
 * setState() is the gate: leaving Possible for Began or Ended goes through the router if there is
 * one, otherwise through the delegate. enterState() makes the change, runs the actions and then
 * tells the router. Ended, Cancelled and Failed hold until reset().
 */
#include "ui/GestureRecognizer.h"

#include <algorithm>

#include "ui/TouchRouter.h"
#include "ui/View.h"

namespace ui {

const char* toString(GestureRecognizer::State state) {
  switch (state) {
    case GestureRecognizer::State::Possible: return "possible";
    case GestureRecognizer::State::Began: return "began";
    case GestureRecognizer::State::Changed: return "changed";
    case GestureRecognizer::State::Ended: return "ended";
    case GestureRecognizer::State::Cancelled: return "cancelled";
    case GestureRecognizer::State::Failed: return "failed";
  }
  return "?";
}

GestureRecognizer::~GestureRecognizer() = default;

// weak_from_this() gives null for a view that no shared_ptr owns, where shared_from_this() would
// throw.
std::shared_ptr<View> GestureRecognizer::view() const { return view_ ? view_->weak_from_this().lock() : nullptr; }

uint64_t GestureRecognizer::addTarget(Action action) {
  // An empty action still uses up an id, which is then harmless to remove.
  uint64_t id = nextTarget_++;
  if (action) targets_.push_back({id, std::move(action)});
  return id;
}

void GestureRecognizer::removeTarget(uint64_t id) {
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.id == id; }),
                 targets_.end());
}

void GestureRecognizer::removeAllTargets() { targets_.clear(); }

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) return;
  // A gesture under way is cancelled so that its targets hear of the end. One still Possible in a
  // routed gesture fails, which runs no action but informs the router. Both skip setState() and so
  // don't wait on a pending request.
  if (state_ == State::Began || state_ == State::Changed)
    enterState(State::Cancelled);
  else if (state_ == State::Possible && router_)
    enterState(State::Failed);
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
  // Waiting for its own failure could never resolve, so a recogniser can't require itself. The
  // others are held weakly, and requiredToFail() leaves out those that have gone.
  if (!other || other.get() == this) return;
  for (auto& w : requiredToFail_)
    if (w.lock() == other) return;
  requiredToFail_.push_back(other);
}

std::vector<std::shared_ptr<GestureRecognizer>> GestureRecognizer::requiredToFail() const {
  std::vector<std::shared_ptr<GestureRecognizer>> out;
  for (auto& w : requiredToFail_)
    if (auto r = w.lock()) out.push_back(r);
  return out;
}

Point GestureRecognizer::centroidInWindow() const {
  // With no touches left the last known point is returned, so an action can still ask for the
  // location after the last finger lifts.
  if (touches_.empty()) return lastLocation_;
  Point sum;
  for (auto& t : touches_) sum = sum + t->locationInWindow;
  double n = static_cast<double>(touches_.size());
  return {sum.x / n, sum.y / n};
}

Point GestureRecognizer::location(const View* in) const {
  Point p = centroidInWindow();
  return in ? in->convertPointFrom(p, nullptr) : p;
}

Point GestureRecognizer::locationOfTouch(size_t index, const View* in) const {
  // An index past the end falls back to the centroid instead of failing.
  if (index >= touches_.size()) return location(in);
  return touches_[index]->location(in);
}

void GestureRecognizer::touchesBegan(const TouchSet& touches) {
  for (auto& t : touches)
    if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
  lastLocation_ = centroidInWindow();
}

void GestureRecognizer::touchesMoved(const TouchSet&) { lastLocation_ = centroidInWindow(); }

void GestureRecognizer::touchesEnded(const TouchSet& touches) {
  // Taken before the touches are removed, so the ending ones still count; afterwards a single
  // lifted finger would leave nothing to measure.
  lastLocation_ = centroidInWindow();
  for (auto& t : touches) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
}

void GestureRecognizer::touchesCancelled(const TouchSet& touches) { touchesEnded(touches); }

void GestureRecognizer::reset() {
  // Set directly, without enterState(), so neither targets nor router hear of it. Targets, failure
  // requirements and the last location survive.
  state_ = State::Possible;
  pending_ = false;
  pendingState_ = State::Possible;
  pendingFinal_ = State::Possible;
  touches_.clear();
  router_ = nullptr;
}

bool GestureRecognizer::canRecognizeTogether(GestureRecognizer& a, GestureRecognizer& b) {
  // One yes from either delegate is enough; each is asked with its own recogniser first.
  if (auto d = a.delegate(); d && d->shouldRecognizeSimultaneously(a, b)) return true;
  if (auto d = b.delegate(); d && d->shouldRecognizeSimultaneously(b, a)) return true;
  return false;
}

void GestureRecognizer::setState(State next) {
  if (state_ == State::Ended || state_ == State::Cancelled || state_ == State::Failed) return;  // until reset
  if (state_ == State::Possible && pending_) {
    // Waiting for another recogniser: a failure ends the wait, anything else is remembered.
    if (next == State::Failed) {
      pending_ = false;
      enterState(State::Failed);
    } else if (next == State::Ended || next == State::Cancelled) {
      // Only a final state is stored; Began or Changed during the wait leaves no mark here.
      pendingFinal_ = next;
    }
    return;
  }
  if (state_ == State::Possible && (next == State::Began || next == State::Ended)) {
    if (router_) {
      // The state stays as it is here; the router decides whether and when the recogniser moves
      // on.
      router_->requestRecognition(*this, next);
      return;
    }
    // Not in a routed gesture (driven directly): only the delegate has a say.
    if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) {
      enterState(State::Failed);
      return;
    }
  }
  enterState(next);
}

void GestureRecognizer::enterState(State next) {
  // An action may drop the last outside reference, and this one keeps the object alive until the
  // router has been told. The recogniser must therefore be owned by a shared_ptr, or
  // shared_from_this() throws.
  auto keep = shared_from_this();
  state_ = next;
  if (next != State::Failed && next != State::Possible) sendActions();
  // Read after the actions have run: if one of them called reset(), the router is gone and isn't
  // told.
  if (router_) router_->stateChanged(*this);
}

void GestureRecognizer::sendActions() {
  // The copy also means that a target removed during the round still gets this call, and one added
  // waits for the next.
  auto targets = targets_;  // an action may add or remove targets
  for (auto& t : targets) t.action(*this);
}

}  // namespace ui
