/*
 * Delivers touches to the gesture recognisers of the hit view and its ancestors, then to the hit
 * view, and decides which recognisers may win. A recogniser joins recognizers_ with its first
 * touch and stays there until finishGesture. requestRecognition either fails it, parks it as
 * pending behind those it requires to fail, or passes it to recognize, which fails its rivals and
 * may cancel the view's touches. A failure or cancellation makes retryWaiting look at the parked
 * ones again, and when the last touch is gone finishGesture settles and resets them all.
 */
#include "ui/TouchRouter.h"

#include <algorithm>

#include "platform/Clock.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

namespace {
using State = GestureRecognizer::State;
bool recognized(State s) { return s == State::Began || s == State::Changed || s == State::Ended; }
bool finished(State s) { return s == State::Ended || s == State::Cancelled || s == State::Failed; }
double now() { return platform::Clock::current().monotonic(); }
}  // namespace

TouchRouter::TouchRouter(Window& window) : window_(window) {}

TouchRouter::~TouchRouter() {
  for (auto& r : recognizers_) r->router_ = nullptr;
}

std::shared_ptr<View> TouchRouter::viewOfTouch(uint64_t id) const {
  auto it = touches_.find(id);
  return it == touches_.end() ? nullptr : it->second.view;
}

bool TouchRouter::takesPart(const GestureRecognizer& r) const {
  return std::any_of(recognizers_.begin(), recognizers_.end(), [&](const auto& p) { return p.get() == &r; });
}

// Returns strong references, so the recognisers stay alive while their callbacks run. Finished
// ones are left out, which means that a recogniser that has failed hears no more of the touch.
std::vector<std::shared_ptr<GestureRecognizer>> TouchRouter::recognizersOf(const Touch& touch) const {
  std::vector<std::shared_ptr<GestureRecognizer>> out;
  for (auto& w : touch.gestureRecognizers)
    if (auto r = w.lock(); r && !finished(r->state()) && r->isEnabled()) out.push_back(r);
  return out;
}

// Returns the identifier for the later calls, or 0 when no view is hit or an exclusive-touch view
// refuses the touch.
uint64_t TouchRouter::touchBegan(Point p) {
  auto hit = window_.hitTest(p);
  if (!hit) return 0;
  // An exclusive-touch view takes no touch beside another, and lets none in beside its own.
  for (auto& [id, active] : touches_)
    if (active.view != hit && (active.view->isExclusiveTouch() || hit->isExclusiveTouch())) return 0;

  auto touch = std::make_shared<Touch>();
  touch->identifier = nextId_++;
  touch->phase = Touch::Phase::Began;
  touch->timestamp = now();
  touch->locationInWindow = touch->previousLocationInWindow = p;
  touch->view = hit;
  touch->window = std::static_pointer_cast<Window>(window_.shared_from_this());
  for (auto v = hit; v; v = v->superview()) {
    // Walks a copy of the list, since a delegate may change the view's recognisers during the
    // loop.
    for (auto& r : std::vector(v->gestureRecognizers())) {
      // A recogniser that finished earlier in this gesture takes no further fingers until
      // finishGesture has reset it.
      if (!r->isEnabled() || finished(r->state())) continue;
      if (auto d = r->delegate(); d && !d->shouldReceiveTouch(*r, *touch)) continue;
      // The touch's recognisers are chosen here once; moves and lifts go to this list and do not
      // ask the delegate again.
      touch->gestureRecognizers.push_back(r);
      if (!takesPart(*r)) {
        recognizers_.push_back(r);
        r->router_ = this;
      }
    }
  }
  touches_[touch->identifier] = {touch, hit, false};
  uint64_t id = touch->identifier;
  TouchSet set{touch};
  for (auto& r : recognizersOf(*touch)) r->touchesBegan(set);
  // Callbacks may have ended this touch or cancelled it for the view, so the entry is looked up
  // again instead of reusing an earlier iterator.
  auto it = touches_.find(id);
  if (it != touches_.end() && !it->second.viewCancelled) hit->touchesBegan(set);
  return id;
}

void TouchRouter::touchMoved(uint64_t id, Point p) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  auto touch = it->second.touch;
  touch->previousLocationInWindow = touch->locationInWindow;
  touch->locationInWindow = p;
  touch->phase = Touch::Phase::Moved;
  touch->timestamp = now();
  TouchSet set{touch};
  for (auto& r : recognizersOf(*touch)) r->touchesMoved(set);
  it = touches_.find(id);
  if (it != touches_.end() && !it->second.viewCancelled) it->second.view->touchesMoved(set);
}

void TouchRouter::touchEnded(uint64_t id, Point p) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  // A lift at a new place is first delivered as a move, so recognisers and the view see the final
  // point before the end.
  if (!(it->second.touch->locationInWindow == p)) touchMoved(id, p);
  lift(id, Touch::Phase::Ended);
}

void TouchRouter::touchCancelled(uint64_t id) { lift(id, Touch::Phase::Cancelled); }

void TouchRouter::lift(uint64_t id, Touch::Phase phase) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  auto touch = it->second.touch;
  touch->previousLocationInWindow = touch->locationInWindow;
  touch->phase = phase;
  touch->timestamp = now();
  bool ended = phase == Touch::Phase::Ended;
  TouchSet set{touch};
  for (auto& r : recognizersOf(*touch)) {
    if (ended)
      r->touchesEnded(set);
    else
      r->touchesCancelled(set);
  }
  it = touches_.find(id);
  if (it == touches_.end()) return;
  // The entry is copied and erased before the view is told, so a view callback that starts or ends
  // touches finds the map already up to date.
  Active active = it->second;
  touches_.erase(it);
  if (!active.viewCancelled) {
    if (ended)
      active.view->touchesEnded(set);
    else
      active.view->touchesCancelled(set);
  }
  if (touches_.empty()) finishGesture();
}

// Works on a copy of the list, in a fixed order: idle recognisers fail, then the parked ones get
// their chance, then what is left fails, and last comes the reset.
void TouchRouter::finishGesture() {
  auto all = recognizers_;
  // Recognisers that never got going fail; those waiting on them may then recognise.
  for (auto& r : all)
    if (r->state() == State::Possible && !r->pending_) r->setState(State::Failed);
  retryWaiting();
  // Recognisers still parked here cannot be freed by another's failure, for example two that each
  // wait for the other to fail.
  for (auto& r : all)
    if (r->state() == State::Possible && r->pending_) {
      r->pending_ = false;
      r->enterState(State::Failed);
    }
  recognizers_.clear();
  for (auto& r : all) r->reset();
}

// Asks in order: the delegate, the views under the touch, the recognisers already active, and last
// those that must fail first. The first refusal fails r at once.
void TouchRouter::requestRecognition(GestureRecognizer& r, State state) {
  // Delegates and actions may drop other references to r, so one is held until the call returns.
  auto keep = r.shared_from_this();
  auto fail = [&] { r.enterState(State::Failed); };
  if (auto d = r.delegate(); d && !d->gestureRecognizerShouldBegin(r)) return fail();
  // The views between the touch and the recogniser's own view may keep the gesture.
  auto owner = r.view();
  for (auto& [id, active] : touches_) {
    bool mine = std::any_of(active.touch->gestureRecognizers.begin(), active.touch->gestureRecognizers.end(),
                            [&](const auto& w) { return w.lock().get() == &r; });
    if (!mine) continue;
    for (auto v = active.view; v; v = v->superview()) {
      if (!v->gestureRecognizerShouldBegin(r)) return fail();
      // The test comes before this break, so the recogniser's own view is asked too, and its
      // ancestors are not.
      if (v == owner) break;
    }
  }
  // The earlier one wins: a rival that has already recognised is left alone and r fails, unless
  // both may run together.
  for (auto& other : recognizers_)
    if (other.get() != &r && recognized(other->state()) && !GestureRecognizer::canRecognizeTogether(r, *other))
      return fail();
  for (auto& required : r.requiredToFail()) {
    // A required recogniser that is not part of this gesture, or has failed or been cancelled, is
    // no obstacle. One that has recognised fails r, and one still Possible parks r with the state
    // it wanted.
    if (!takesPart(*required) || required->state() == State::Failed || required->state() == State::Cancelled) continue;
    if (recognized(required->state())) return fail();
    r.pending_ = true;
    r.pendingState_ = state;
    return;
  }
  recognize(r, state);
}

void TouchRouter::recognize(GestureRecognizer& r, State state) {
  auto keep = r.shared_from_this();
  for (auto& other : std::vector(recognizers_)) {
    if (other.get() == &r || other->state() != State::Possible) continue;
    auto required = other->requiredToFail();
    bool waitsOnThis = std::any_of(required.begin(), required.end(), [&](const auto& q) { return q.get() == &r; });
    // Fails those that can no longer win. If a single tap requires a double tap to fail, the
    // recognised double tap ends the parked single tap here.
    if (waitsOnThis || !GestureRecognizer::canRecognizeTogether(r, *other)) {
      other->pending_ = false;
      other->enterState(State::Failed);
    }
  }
  // The view hears of the cancellation before r enters its new state.
  if (r.cancelsTouchesInView) cancelViewTouches(r);
  r.enterState(state);
}

void TouchRouter::cancelViewTouches(GestureRecognizer& r) {
  for (auto& [id, active] : touches_) {
    if (active.viewCancelled) continue;
    bool mine = std::any_of(active.touch->gestureRecognizers.begin(), active.touch->gestureRecognizers.end(),
                            [&](const auto& w) { return w.lock().get() == &r; });
    if (!mine) continue;
    // Set before the view is called, so a nested call does not cancel the touch twice. From then
    // on moves and lifts skip the view, while recognisers still get them.
    active.viewCancelled = true;
    auto view = active.view;
    auto touch = active.touch;
    view->touchesCancelled({touch});
  }
}

void TouchRouter::stateChanged(GestureRecognizer& r) {
  if (r.state() == State::Failed || r.state() == State::Cancelled) retryWaiting();
}

void TouchRouter::retryWaiting() {
  if (retrying_) return;  // the loop below picks up what changes while it runs
  retrying_ = true;
  // Passes repeat until one changes nothing, because each outcome may free another: if C waits for
  // B and B waits for A, the failure of A lets B be decided, and that in turn decides C.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto& p : std::vector(recognizers_)) {
      if (!p->pending_ || p->state() != State::Possible) continue;
      bool blocked = false, lost = false;
      for (auto& required : p->requiredToFail()) {
        if (!takesPart(*required)) continue;
        if (recognized(required->state())) lost = true;
        if (required->state() == State::Possible) blocked = true;
      }
      // A required recogniser that has recognised outweighs one still undecided, so the waiting
      // one fails without waiting longer.
      if (lost) {
        p->pending_ = false;
        p->enterState(State::Failed);
        changed = true;
      } else if (!blocked) {
        p->pending_ = false;
        // Both are read before the request, which may change the recogniser. A final state of
        // Possible means that none was recorded while it waited.
        State wanted = p->pendingState_, final = p->pendingFinal_;
        requestRecognition(*p, wanted);
        // A continuous gesture whose touch ended while it waited ends right after beginning.
        if (final != State::Possible && p->state() == State::Began) p->enterState(final);
        changed = true;
      }
    }
  }
  retrying_ = false;
}

}  // namespace ui
