#pragma once
// The motion of one axis of a scroll view, as pure functions of time so that the display link
// only has to step them: the glide after a flick (velocity decaying by a fixed rate per
// millisecond, as a phone's scroll view does), the spring back to an edge, and the rubber band
// of a drag past an edge.
namespace ui {

class ScrollMotion {
 public:
  // Velocity kept per millisecond: normal and fast decelerations.
  static constexpr double kNormalRate = 0.998;
  static constexpr double kFastRate = 0.99;
  // Below this speed (points per second) a glide is over.
  static constexpr double kStopSpeed = 10;
  // Stiffness of the spring back to an edge: critically damped, it settles in about 0.7 s.
  static constexpr double kSpringOmega = 10;
  // A finger dragging past an edge moves the content by this part of its own movement.
  static constexpr double kRubberBand = 0.5;

  // offset and velocity (points per second, along growing offsets); the content may rest
  // anywhere in [minOffset, maxOffset] (maxOffset < minOffset counts as minOffset).
  ScrollMotion(double offset, double velocity, double minOffset, double maxOffset, bool bounces,
               double rate = kNormalRate);

  // Advances by dt seconds and returns the new offset.
  double step(double dt);
  double offset() const { return offset_; }
  double velocity() const { return velocity_; }
  bool finished() const { return finished_; }

  // Where a drag that has moved the finger by `translation` from `startOffset` puts the content.
  static double dragged(double startOffset, double translation, double minOffset, double maxOffset, bool bounces);

 private:
  void stepGlide(double dt);
  void stepSpring(double dt, double edge);
  double edgeBeyond() const;  // the edge the offset lies beyond, or NaN when inside

  double offset_;
  double velocity_;
  double min_;
  double max_;
  bool bounces_;
  double rate_;
  bool finished_ = false;
};

}  // namespace ui
