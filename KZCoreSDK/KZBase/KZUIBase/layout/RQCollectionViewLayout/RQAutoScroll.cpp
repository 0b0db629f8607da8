/*
 * Decides from plain numbers whether dragging should scroll the list, how fast, and where a
 * frame's scrolling ends. decide picks the direction, speed turns the depth in the zone into
 * points per frame, and step applies that to the offset within the limits. No state is kept, so
 * the caller remembers the direction between frames.
 */
#include "RQAutoScroll.h"

#include <algorithm>
#include <cmath>

std::optional<RQAutoScroll::Direction> RQAutoScroll::decide(double snapshotTop, double snapshotBottom,
                                                            const Scroller& s, const Zones& z) {
  if (snapshotBottom >= s.offset + s.visibleHeight - z.triggerBottom - z.paddingBottom) {
    // Rounding the offset up treats a remainder below one point as reached: with a limit of 1000,
    // an offset of 999.4 no longer starts scrolling.
    if (s.bottomLimit() > std::ceil(float(s.offset))) return Down;
    return std::nullopt;
  }
  if (s.offset + z.triggerTop + z.paddingTop >= snapshotTop) {
    if (s.offset > s.topLimit()) return Up;
    return std::nullopt;
  }
  return None;
}

double RQAutoScroll::speed(Direction direction, double snapshotTop, double snapshotBottom, const Scroller& s,
                           const Zones& z) {
  switch (direction) {
    case Down: {
      if (z.triggerBottom == 0) return kMaxSpeed;
      // With offset 100, visible height 600, trigger 50 and no padding, a bottom edge at 675 is 25
      // deep and gives speed 5.
      double depth = (snapshotBottom - s.offset) - (s.visibleHeight - z.triggerBottom - z.paddingBottom);
      return std::min(kMaxSpeed, depth / z.triggerBottom * kMaxSpeed);
    }
    case Up: {
      if (z.triggerTop == 0) return -kMaxSpeed;
      double reach = (snapshotTop - s.offset - z.paddingTop) / z.triggerTop;
      return std::max(-kMaxSpeed, (1 - reach) * -kMaxSpeed);
    }
    default: return 0;
  }
}

RQAutoScroll::Step RQAutoScroll::step(double speed, const Scroller& s) {
  double next = s.offset + speed;
  if (s.topLimit() >= next) return {s.topLimit(), true};
  if (next >= s.bottomLimit()) return {s.bottomLimit(), true};
  return {next, false};
}
