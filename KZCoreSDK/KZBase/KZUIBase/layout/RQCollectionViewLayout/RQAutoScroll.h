#pragma once
// The rule of the automatic scrolling while an item is dragged near the top or bottom edge of a
// collection view: when it starts and stops, how fast it goes, and where it must stop.
//
// Each edge has a zone: it begins `padding` points inside the visible edge and is `trigger` points
// deep. The speed is 0 at the zone's inner border and grows to 10 points per frame at its outer
// border, staying there beyond it.
#include <cstdint>
#include <optional>

class RQAutoScroll {
 public:
  enum Direction : int64_t { None = 0, Up = 1, Down = 2 };

  struct Zones {
    double triggerTop = 0, triggerBottom = 0;  // depth of each zone
    double paddingTop = 0, paddingBottom = 0;  // distance from the visible edge to the zone
  };
  // The scrolling state along y: offset, visible height, content height and the content insets.
  struct Scroller {
    double offset = 0, visibleHeight = 0, contentHeight = 0, insetTop = 0, insetBottom = 0;
    double topLimit() const { return -insetTop; }
    // The largest offset; the start test and the stop use the same one, so entering the bottom zone
    // never scrolls upward.
    double bottomLimit() const { return contentHeight - visibleHeight + insetBottom; }
  };

  // What a move of the dragged snapshot (its top and bottom edge in content coordinates) decides:
  // a direction to scroll in, None to stop, or nothing when the state stays as it is (in a zone
  // whose edge is already reached).
  static std::optional<Direction> decide(double snapshotTop, double snapshotBottom, const Scroller& s, const Zones& z);

  // Points per frame: positive downward, negative upward. A zone 0 deep scrolls at full speed.
  static double speed(Direction direction, double snapshotTop, double snapshotBottom, const Scroller& s,
                      const Zones& z);

  // Where one frame at that speed takes the offset; `clamped` when it reached a limit, where the
  // scrolling ends.
  struct Step {
    double offset = 0;
    bool clamped = false;
  };
  static Step step(double speed, const Scroller& s);

  static constexpr double kMaxSpeed = 10;
};
