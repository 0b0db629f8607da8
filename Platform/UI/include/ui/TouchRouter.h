#pragma once
// The touch router of a window: touches begin, move and end at points of the window; each is
// hit-tested when it begins and then given to the recognisers of the hit view and of the
// views above it (nearest first), and to the hit view itself (touchesBegan...).
//
// Arbitration, for the recognisers of one gesture (from the first touch down to the last up):
// - a recogniser whose delegate answers shouldBegin = NO, or whose touch's views refuse it
//   (View::gestureRecognizerShouldBegin), fails;
// - one that requires another to fail waits until it fails (then recognises) or recognises
//   (then fails); a required recogniser that takes no part in the gesture counts as failed;
// - one cannot begin while another has recognised, unless a delegate allows both at once;
// - one that begins makes the others that are still possible fail (unless allowed together),
//   and, with cancelsTouchesInView, cancels the touches of the views (touchesCancelled);
// - recognisers get each touch event before the view does, so a recogniser that recognises
//   on touch up (a tap) cancels the view's touch before the view sees the end;
// - when the last touch lifts, recognisers still possible fail, and all are reset.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ui/GestureRecognizer.h"
#include "ui/Touch.h"

namespace ui {

class Window;
class View;

class TouchRouter {
 public:
  explicit TouchRouter(Window& window);
  ~TouchRouter();
  TouchRouter(const TouchRouter&) = delete;
  TouchRouter& operator=(const TouchRouter&) = delete;

  // A finger down at a point of the window; gives the touch's id, or 0 when it hit no view
  // (or an exclusive-touch view keeps it out).
  uint64_t touchBegan(Point inWindow);
  void touchMoved(uint64_t id, Point inWindow);
  void touchEnded(uint64_t id, Point inWindow);
  void touchCancelled(uint64_t id);

  bool isTracking() const { return !touches_.empty(); }
  // The view the touch began in.
  std::shared_ptr<View> viewOfTouch(uint64_t id) const;
  // The recognisers of the gesture in progress.
  const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers() const { return recognizers_; }

 private:
  friend class GestureRecognizer;
  struct Active {
    std::shared_ptr<Touch> touch;
    std::shared_ptr<View> view;
    bool viewCancelled = false;
  };
  void requestRecognition(GestureRecognizer& recognizer, GestureRecognizer::State state);
  void stateChanged(GestureRecognizer& recognizer);
  void recognize(GestureRecognizer& recognizer, GestureRecognizer::State state);
  void retryWaiting();
  void cancelViewTouches(GestureRecognizer& recognizer);
  void lift(uint64_t id, Touch::Phase phase);  // the end of a touch, lifted or cancelled
  void finishGesture();
  bool takesPart(const GestureRecognizer& recognizer) const;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizersOf(const Touch& touch) const;

  Window& window_;
  std::map<uint64_t, Active> touches_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  uint64_t nextId_ = 1;
  bool retrying_ = false;
};

}  // namespace ui
