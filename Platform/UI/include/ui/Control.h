#pragma once
// A control: a view that turns touches into events (touch down, up inside, value changed,
// editing...) and sends them to its targets. Target objects are held weakly: an action whose
// target is gone is skipped, so a control never keeps its screen alive. While a touch tracks,
// the control is highlighted as long as the finger stays inside (with the platform's slop of
// kTouchSlop points around the bounds).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/View.h"

namespace ui {

// The platform's event bits (touch-up-inside is 64).
enum ControlEvent : uint32_t {
  TouchDown = 1u << 0,
  TouchDownRepeat = 1u << 1,
  TouchDragInside = 1u << 2,
  TouchDragOutside = 1u << 3,
  TouchDragEnter = 1u << 4,
  TouchDragExit = 1u << 5,
  TouchUpInside = 1u << 6,
  TouchUpOutside = 1u << 7,
  TouchCancel = 1u << 8,
  ValueChanged = 1u << 12,
  PrimaryActionTriggered = 1u << 13,
  EditingDidBegin = 1u << 16,
  EditingChanged = 1u << 17,
  EditingDidEnd = 1u << 18,
  EditingDidEndOnExit = 1u << 19,
  AllTouchEvents = 0x00000FFFu,
  AllEditingEvents = 0x000F0000u,
  AllEvents = 0xFFFFFFFFu,
};

// The platform's state bits; values for a state fall back to those of Normal.
enum ControlState : uint32_t {
  Normal = 0,
  Highlighted = 1u << 0,
  Disabled = 1u << 1,
  Selected = 1u << 2,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
 public:
  using View::View;
  // The sender and the event that fired.
  using Action = std::function<void(Control& sender, ControlEvent event)>;
  // How far outside its bounds a tracked finger still counts as inside.
  static constexpr double kTouchSlop = 70;

  // An action for the events; called while the target lives. Returns an id for removeAction.
  uint64_t addTarget(std::weak_ptr<void> target, Action action, uint32_t events);
  template <typename T, typename Sender>
  uint64_t addTarget(const std::shared_ptr<T>& target, void (T::*method)(Sender&), uint32_t events) {
    std::weak_ptr<T> weak = target;
    return addTarget(
        std::weak_ptr<void>(target),
        [weak, method](Control& sender, ControlEvent) {
          if (auto t = weak.lock()) (t.get()->*method)(static_cast<Sender&>(sender));
        },
        events);
  }
  // An action without a target object (capture weak references in it).
  uint64_t addAction(Action action, uint32_t events);
  // Removes the target's actions for these events (every target's when target is null).
  void removeTarget(const void* target, uint32_t events);
  void removeAction(uint64_t id);
  // Calls the actions registered for any of the events, in the order they were added.
  void sendActions(uint32_t events);
  // Whether any action listens to the event.
  bool hasActions(uint32_t events) const;

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  // Normal, or the bits of highlighted, disabled and selected.
  uint32_t state() const;

  ContentHorizontalAlignment contentHorizontalAlignment = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment contentVerticalAlignment = ContentVerticalAlignment::Center;

  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;
  // Taps of the views around a control do not take its touches; its own recognisers and the
  // pans of scroll views around it may.
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

 protected:
  // Tracking hooks: return false from begin to leave the touch alone.
  virtual bool beginTracking(const Touch& touch);
  virtual void endTracking(const Touch* touch);
  // Called when the look of a state must follow (highlight, selection, enabled).
  virtual void stateDidChange() { setNeedsDisplay(); }

 private:
  bool insideWithSlop(const Touch& touch) const;
  struct Entry {
    uint64_t id;
    std::weak_ptr<void> target;
    bool hasTarget;
    Action action;
    uint32_t events;
  };
  std::vector<Entry> actions_;
  uint64_t nextId_ = 1;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  uint64_t touchId_ = 0;
};

}  // namespace ui
