#include "PopoverPlacement.h"

#include <algorithm>
#include <cmath>

PopoverPlacement::Anchor PopoverPlacement::anchorForRect(const ui::Rect& rect, double windowHeight) {
  double roomAbove = rect.minY();
  double roomBelow = windowHeight - rect.maxY();
  Anchor anchor;
  anchor.point =
      roomAbove > roomBelow ? ui::Point{rect.midX(), rect.minY() - 5} : ui::Point{rect.midX(), rect.maxY() + 5};
  anchor.upward = roomBelow >= roomAbove;
  return anchor;
}

PopoverPlacement::Anchor PopoverPlacement::anchorForPoint(ui::Point point, double windowHeight) {
  return {point, windowHeight - point.y >= point.y};
}

double PopoverPlacement::entryWidth(const Entry& entry) {
  double imageWidth = 0;
  double gap = 0;
  if (entry.imageSize) {
    const double maxImageHeight = kRowHeight - 2 * kVerticalMargin;
    imageWidth = entry.imageSize->width;
    if (entry.imageSize->height > maxImageHeight && entry.imageSize->height > 0)
      imageWidth *= maxImageHeight / entry.imageSize->height;
    gap = kTitleLeftEdge;
  }
  return gap + imageWidth + 2 * kHorizontalMargin + entry.titleWidth;
}

double PopoverPlacement::contentWidth(const std::vector<Entry>& entries, double windowWidth) {
  double widest = 0;
  for (const auto& entry : entries) widest = std::max(widest, std::ceil(entryWidth(entry)));
  // A window narrower than both margins leaves no width rather than a negative one.
  return std::min(widest, std::max(0.0, windowWidth - 2 * kWindowMargin));
}

PopoverPlacement::Frame PopoverPlacement::frameAt(Anchor anchor, double width, double contentHeight, bool hasActions,
                                                  ui::Size window, double statusBarHeight, unsigned arrowStyle) {
  double x = anchor.point.x;
  double y = anchor.point.y;
  const double side = sideDistance(arrowStyle);
  // On a window narrower than both side distances the range is empty: take the middle.
  x = window.width >= 2 * side ? std::clamp(x, side, window.width - side) : window.width / 2;

  double w = width;
  double h = contentHeight;
  if (!hasActions) {
    w = kEmptyWidth;
    h = kEmptyHeight;
  }
  Frame result;
  double room = anchor.upward ? window.height - y - kWindowMargin : y - statusBarHeight;
  if (h > room) {
    // Without room on its side (an anchor at or past the edge) the box still shows one row
    // rather than a frame of no or negative height.
    h = std::max(room, std::min(h, kRowHeight));
    result.scrolls = true;
    result.showsLastRowFirst = !anchor.upward;
  }

  double x0;
  if (window.width - x <= w / 2 + kWindowMargin) {
    x0 = window.width - kWindowMargin - w;
  } else if (x <= w / 2 + kWindowMargin) {
    x0 = kWindowMargin;
  } else {
    x0 = x - w / 2;
  }
  double y0 = anchor.upward ? y : y - h;
  if (room < h) y0 = std::clamp(y0, 0.0, std::max(0.0, window.height - h));
  result.frame = {x0, y0, w, h};
  return result;
}
