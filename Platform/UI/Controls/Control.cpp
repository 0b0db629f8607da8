/*
 * Turns touches into control events and delivers them to registered actions. One touch at a time
 * is followed by its identifier from touchesBegan until it ends or is cancelled, and the highlight
 * follows whether it is inside. Subclasses join in through beginTracking, endTracking and
 * stateDidChange. Actions run synchronously and may change or release the control, so the touch
 * handlers hold a reference to it meanwhile.
 */
#include "ui/Control.h"

#include <algorithm>

#include "ui/TapGestureRecognizer.h"
#include "ui/Touch.h"

namespace ui {

// Targets ----------------------------------------------------------------------------------------

uint64_t Control::addTarget(std::weak_ptr<void> target, Action action, uint32_t events) {
  // Without an action or an event nothing is registered, and the id returned is 0.
  if (!action || events == 0) return 0;
  actions_.push_back({nextId_, std::move(target), true, std::move(action), events});
  return nextId_++;
}

uint64_t Control::addAction(Action action, uint32_t events) {
  if (!action || events == 0) return 0;
  // The false marks an entry that has no target to outlive, so sendActions does not mistake its
  // empty weak_ptr for a dead target and prune it.
  actions_.push_back({nextId_, {}, false, std::move(action), events});
  return nextId_++;
}

void Control::removeTarget(const void* target, uint32_t events) {
  for (auto& e : actions_) {
    // A null target matches every entry, including those without a target. An entry loses only the
    // given bits: one registered for TouchDown and TouchCancel still gets TouchCancel after
    // TouchDown is removed.
    bool mine = !target || (e.hasTarget && e.target.lock().get() == target);
    if (mine) e.events &= ~events;
  }
  std::erase_if(actions_, [](const Entry& e) { return e.events == 0; });
}

void Control::removeAction(uint64_t id) {
  std::erase_if(actions_, [id](const Entry& e) { return e.id == id; });
}

bool Control::hasActions(uint32_t events) const {
  return std::any_of(actions_.begin(), actions_.end(), [events](const Entry& e) { return (e.events & events) != 0; });
}

void Control::sendActions(uint32_t events) {
  auto keep = shared_from_this();
  std::erase_if(actions_, [](const Entry& e) { return e.hasTarget && e.target.expired(); });
  // An action may add or remove actions: walk a copy, in the order of the events' bits.
  auto entries = actions_;
  // Shifting the top bit out leaves 0 and ends the loop. An entry registered for two of the raised
  // events is called twice, once for each bit.
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if (!(events & bit)) continue;
    for (auto& e : entries) {
      if (!(e.events & bit)) continue;
      // Checked again here because an earlier action in this same pass may have released the
      // target.
      if (e.hasTarget && e.target.expired()) continue;
      e.action(*this, static_cast<ControlEvent>(bit));
    }
  }
}

// State ------------------------------------------------------------------------------------------

void Control::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Cleared directly, not through setHighlighted, so that one stateDidChange covers both changes.
  if (!enabled_) highlighted_ = false;
  stateDidChange();
}

void Control::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  stateDidChange();
}

uint32_t Control::state() const {
  uint32_t s = Normal;
  if (highlighted_) s |= Highlighted;
  if (!enabled_) s |= Disabled;
  if (selected_) s |= Selected;
  return s;
}

// Touches ----------------------------------------------------------------------------------------

bool Control::insideWithSlop(const Touch& touch) const {
  Rect b = bounds();
  // The negative inset enlarges the bounds, so a finger that slips slightly over the edge still
  // counts as inside.
  return b.insetBy(-kTouchSlop, -kTouchSlop).contains(touch.location(this));
}

bool Control::beginTracking(const Touch& /*touch*/) { return true; }

void Control::endTracking(const Touch* /*touch*/) {}

void Control::touchesBegan(const TouchSet& touches) {
  // A disabled control leaves its touches to the views behind it in the chain.
  if (!enabled_ || touches.empty()) return View::touchesBegan(touches);
  // A second finger is ignored while the first is tracked, and is not passed up the chain.
  if (tracking_) return;
  auto keep = shared_from_this();
  auto& touch = *touches.front();
  if (!beginTracking(touch)) return;
  tracking_ = true;
  touchInside_ = true;
  touchId_ = touch.identifier;
  setHighlighted(true);
  sendActions(touch.tapCount > 1 ? (TouchDown | TouchDownRepeat) : TouchDown);
}

void Control::touchesMoved(const TouchSet& touches) {
  if (!tracking_) return View::touchesMoved(touches);
  auto keep = shared_from_this();
  for (auto& touch : touches) {
    if (touch->identifier != touchId_) continue;
    bool inside = insideWithSlop(*touch);
    uint32_t events = inside ? TouchDragInside : TouchDragOutside;
    // Leaving the area sends TouchDragOutside with TouchDragExit once; further moves outside send
    // TouchDragOutside alone.
    if (inside != touchInside_) events |= inside ? TouchDragEnter : TouchDragExit;
    touchInside_ = inside;
    setHighlighted(inside);
    sendActions(events);
  }
}

void Control::touchesEnded(const TouchSet& touches) {
  if (!tracking_) return View::touchesEnded(touches);
  auto keep = shared_from_this();
  for (auto& touch : touches) {
    if (touch->identifier != touchId_) continue;
    bool inside = insideWithSlop(*touch);
    // Tracking is over before any callback runs, and endTracking comes before the actions, so
    // actions see the control in its settled state.
    tracking_ = false;
    touchInside_ = inside;
    touchId_ = 0;
    setHighlighted(false);
    endTracking(touch.get());
    sendActions(inside ? (TouchUpInside | PrimaryActionTriggered) : TouchUpOutside);
  }
}

void Control::touchesCancelled(const TouchSet& touches) {
  if (!tracking_) return View::touchesCancelled(touches);
  auto keep = shared_from_this();
  for (auto& touch : touches) {
    if (touch->identifier != touchId_) continue;
    tracking_ = false;
    touchInside_ = false;
    touchId_ = 0;
    setHighlighted(false);
    // Null tells the subclass that the touch was cancelled, not lifted.
    endTracking(nullptr);
    sendActions(TouchCancel);
  }
}

bool Control::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  // Holds back a tap recognizer on another view when this control acts on TouchUpInside itself;
  // otherwise one tap could trigger both. Other recognizers, and the control's own, follow the
  // View rule.
  if (dynamic_cast<TapGestureRecognizer*>(&recognizer) && recognizer.view().get() != this && hasActions(TouchUpInside))
    return false;
  return View::gestureRecognizerShouldBegin(recognizer);
}

}  // namespace ui
