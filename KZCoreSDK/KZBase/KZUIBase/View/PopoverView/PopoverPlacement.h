#pragma once
// Where a popover menu stands: the anchor next to a view, the direction it opens in, its width
// from its entries, and its frame in the window. Pure arithmetic, so the rules can be checked
// without a window.
#include <optional>
#include <vector>

#include "ui/Geometry.h"

class PopoverPlacement {
 public:
  // Row height and the row layout's margins (the cell's constants).
  static constexpr double kRowHeight = 36;
  static constexpr double kHorizontalMargin = 15;
  static constexpr double kVerticalMargin = 3;
  static constexpr double kTitleLeftEdge = 8;
  // The box keeps this far from the window's sides and from the bottom edge.
  static constexpr double kWindowMargin = 8;
  // The box of an empty menu.
  static constexpr double kEmptyWidth = 150;
  static constexpr double kEmptyHeight = 20;

  struct Anchor {
    ui::Point point;
    bool upward = true;  // the box hangs below the point
  };
  // Next to a view whose frame in the window is `rect`: on the side with more room, 5 points off
  // the view; equal room opens below.
  static Anchor anchorForRect(const ui::Rect& rect, double windowHeight);
  // At a point: below it when there is at least as much room below as above.
  static Anchor anchorForPoint(ui::Point point, double windowHeight);

  // One entry's width: its image (scaled to the row's image height when taller), the gap after
  // the image, the title and the row's side margins.
  struct Entry {
    std::optional<ui::Size> imageSize;
    double titleWidth = 0;
  };
  static double entryWidth(const Entry& entry);
  // The widest entry, rounded up, at most the window's width less both margins; 0 without entries.
  static double contentWidth(const std::vector<Entry>& entries, double windowWidth);

  struct Frame {
    ui::Rect frame;
    bool scrolls = false;            // the rows do not all fit
    bool showsLastRowFirst = false;  // cut box above the anchor: scrolled to its end
  };
  // The box for an anchor: `width` and `contentHeight` from the rows (an empty menu gives the
  // empty box), cut to the room on its side and kept inside the window.
  static Frame frameAt(Anchor anchor, double width, double contentHeight, bool hasActions, ui::Size window,
                       double statusBarHeight, unsigned arrowStyle);
  // The anchor's x kept this far from the window's sides.
  static double sideDistance(unsigned arrowStyle) { return arrowStyle == 1 ? 27 : 30; }
};
