#pragma once
// A gesture recogniser: attached to a view, it watches the touches of that view and of the
// views inside it and reports a gesture to its targets. Discrete recognisers (tap) go from
// possible to ended (recognised) or failed; continuous ones (long press, pan) go from possible
// to began, changed and ended or cancelled, or to failed. Targets are called at every change
// of state but failed.
//
// Which recogniser wins a touch is the touch router's work (ui/TouchRouter.h): a recogniser
// that begins makes every other one fail unless one of the two delegates allows both at once;
// one that requires another to fail waits for it; a delegate's shouldBegin = NO makes it fail;
// a recogniser that begins cancels the touches of the views (cancelsTouchesInView).
//
// Recognisers refer to their view, their delegate and their target objects weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/Touch.h"

namespace ui {

class View;
class GestureRecognizer;
class TouchRouter;

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  // False makes the recogniser fail instead of beginning.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& /*recognizer*/) { return true; }
  // True lets the two recognise at the same time (asked of both recognisers' delegates).
  virtual bool shouldRecognizeSimultaneously(GestureRecognizer& /*recognizer*/, GestureRecognizer& /*other*/) {
    return false;
  }
  // False keeps a new touch away from the recogniser.
  virtual bool shouldReceiveTouch(GestureRecognizer& /*recognizer*/, const Touch& /*touch*/) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
  using Action = std::function<void(GestureRecognizer&)>;

  GestureRecognizer() = default;
  virtual ~GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  State state() const { return state_; }
  // Continuous recognisers report began, changed and ended; discrete ones only ended.
  virtual bool isContinuous() const { return false; }

  // Targets. A closure target is held as given (capture weak references in it); a target
  // object is held weakly and skipped once it is gone. Each returns an id for removeTarget.
  uint64_t addTarget(Action action);
  template <typename T, typename Recognizer>
  uint64_t addTarget(const std::shared_ptr<T>& target, void (T::*method)(Recognizer&)) {
    std::weak_ptr<T> weak = target;
    return addTarget([weak, method](GestureRecognizer& g) {
      if (auto t = weak.lock()) (t.get()->*method)(static_cast<Recognizer&>(g));
    });
  }
  void removeTarget(uint64_t id);
  void removeAllTargets();

  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& delegate) { delegate_ = delegate; }

  // A disabled recogniser takes no touches; disabling one that is recognising cancels it.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Waits for the other recogniser to fail before recognising (and fails if it recognises).
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);
  std::vector<std::shared_ptr<GestureRecognizer>> requiredToFail() const;
  // Whether recognising cancels the touches of the views (true by default).
  bool cancelsTouchesInView = true;
  // A name for logs and tests.
  std::string name;

  std::shared_ptr<View> view() const;
  // The centroid of its touches (the last one when they have ended) in a view's coordinates;
  // the window's when the view is null.
  Point location(const View* in) const;
  Point locationOfTouch(size_t index, const View* in) const;
  size_t numberOfTouches() const { return touches_.size(); }

  // Touches from the router.
  virtual void touchesBegan(const TouchSet& touches);
  virtual void touchesMoved(const TouchSet& touches);
  virtual void touchesEnded(const TouchSet& touches);
  virtual void touchesCancelled(const TouchSet& touches);
  // Back to possible, ready for the next gesture (called by the router after a gesture).
  virtual void reset();

  // Whether the two may recognise together, by either delegate.
  static bool canRecognizeTogether(GestureRecognizer& a, GestureRecognizer& b);

 protected:
  // Moves to a state; a move out of possible to began or ended asks the router (or, without
  // one, the delegate) first and may end in failed or in waiting for another recogniser.
  void setState(State state);
  const TouchSet& touches() const { return touches_; }
  // Where the recogniser's touches are, in the window.
  Point centroidInWindow() const;

 private:
  friend class TouchRouter;
  friend class View;
  void enterState(State state);  // without asking anyone
  void sendActions();

  State state_ = State::Possible;
  bool pending_ = false;  // waiting for another recogniser to fail
  State pendingState_ = State::Possible;
  State pendingFinal_ = State::Possible;  // an end that came while waiting
  struct Target {
    uint64_t id;
    Action action;
  };
  std::vector<Target> targets_;
  uint64_t nextTarget_ = 1;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  bool enabled_ = true;
  std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
  View* view_ = nullptr;  // the view owns its recognisers and clears this when it goes
  TouchSet touches_;
  Point lastLocation_;
  TouchRouter* router_ = nullptr;  // the router of the gesture in progress
};

const char* toString(GestureRecognizer::State state);

}  // namespace ui
