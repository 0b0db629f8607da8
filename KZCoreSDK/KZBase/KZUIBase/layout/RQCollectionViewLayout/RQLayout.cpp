#include "RQLayout.h"

#include <algorithm>
#include <cmath>

namespace {

using Op = RQLayoutDelegate::Op;

// The flow axis F and the stacking axis S of one layout direction: columns flow along y and stack
// along x, rows flow along x and stack along y.
struct Axes {
  bool rows;

  double f(ui::Size size) const { return rows ? size.width : size.height; }
  double s(ui::Size size) const { return rows ? size.height : size.width; }
  ui::Size size(double f, double s) const { return rows ? ui::Size{f, s} : ui::Size{s, f}; }
  double nearS(const ui::Rect& r) const { return std::min(s(r.origin), s(r.origin) + s(r.size)); }
  double farS(const ui::Rect& r) const { return std::max(s(r.origin), s(r.origin) + s(r.size)); }
  double leadingF(const ui::EdgeInsets& i) const { return rows ? i.left : i.top; }
  double trailingF(const ui::EdgeInsets& i) const { return rows ? i.right : i.bottom; }
  double leadingS(const ui::EdgeInsets& i) const { return rows ? i.top : i.left; }
  double trailingS(const ui::EdgeInsets& i) const { return rows ? i.bottom : i.right; }
  double s(const ui::Point& p) const { return rows ? p.y : p.x; }
  double f(const ui::Point& p) const { return rows ? p.x : p.y; }
};

// Moves every element along one axis.
void shift(std::vector<RQLayoutElement>::iterator first, std::vector<RQLayoutElement>::iterator last, double by,
           bool alongX) {
  for (auto it = first; it != last; ++it) (alongX ? it->frame.origin.x : it->frame.origin.y) += by;
}

}  // namespace

std::optional<std::vector<RQLayoutElement>> RQLayout::calculateAttributes() {
  contentWidth_ = contentHeight_ = xOffset_ = yOffset_ = 0;
  auto delegate = delegate_.lock();
  if (!delegate || !delegate->answers(Op::NumberOfSections)) return std::nullopt;
  const int64_t n = delegate->layoutNumberOfSection(*this);
  if (n == 0) return std::nullopt;

  const Axes ax{layoutDirection_ != 0};
  double& cursorF = ax.rows ? xOffset_ : yOffset_;
  double& cursorS = ax.rows ? yOffset_ : xOffset_;
  double& contentF = ax.rows ? contentWidth_ : contentHeight_;
  double& contentS = ax.rows ? contentHeight_ : contentWidth_;
  const double containerF = ax.f(containerSize_), containerS = ax.s(containerSize_);
  const bool absoluteSides = delegate->answers(Op::AbsoluteSide);

  // The working size: its extent along S is the side of the current section or line, its extent
  // along F the run of the element placed last. Every placed element replaces it.
  ui::Size working;
  if (!absoluteSides) {
    const ui::EdgeInsets inset = sectionInset();
    double side = (containerS - ax.leadingS(inset) - ax.trailingS(inset) - double(n - 1) * LineSpacing()) / double(n);
    working = ax.size(1, side);
  } else {
    if (!lineBreak()) {
      double sum = 0;
      for (int64_t s = 0; s < n; ++s) sum += delegate->absoluteSideForSection(*this, s);
      shareSpareRoom(containerS - sum - double(n - 1) * LineSpacing(), ax.rows);
    }
    working = ax.size(1, 1);  // each section sets its own side below
  }
  const ui::EdgeInsets inset = sectionInset();
  cursorS = ax.leadingS(inset);

  std::vector<RQLayoutElement> result;
  result.reserve(lastCount_);  // layouts are recalculated often with about as many elements
  bool placedAny = false;
  double farthestS = 0;  // the largest far edge along S of everything placed so far
  auto place = [&](RQLayoutElement::Kind kind, int64_t section, int64_t item, ui::Rect frame) {
    result.push_back({kind, ui::IndexPath::forItem(item, section), frame});
    farthestS = placedAny ? std::max(farthestS, ax.farS(frame)) : ax.farS(frame);
    placedAny = true;
  };
  // Headers and footers take the section's side and keep their aspect, absoluteSize or not.
  auto placeSupplementary = [&](RQLayoutElement::Kind kind, Op op, int64_t section) {
    if (!delegate->answers(op)) return;
    ui::Size answer = op == Op::HeaderSize ? delegate->sizeForHeaderForSection(*this, section)
                                           : delegate->sizeForFooterForSection(*this, section);
    if (answer.width == 0 || answer.height == 0) return;
    const double side = ax.s(working);
    working = ax.size(ax.f(answer) / ax.s(answer) * side, side);
    place(kind, section, 0, ui::Rect(xOffset_, yOffset_, working.width, working.height));
    cursorF += itemSpace() + ax.f(working);
  };

  for (int64_t section = 0; section < n; ++section) {
    if (absoluteSides) working = ax.size(ax.f(working), delegate->absoluteSideForSection(*this, section));
    const int64_t items = delegate->answers(Op::NumberOfItems) ? delegate->numberOfItemsForSection(*this, section) : 0;
    cursorF = ax.leadingF(inset);
    placeSupplementary(RQLayoutElement::Kind::Header, Op::HeaderSize, section);
    for (int64_t item = 0; item < items; ++item) {
      if (item == 0 && delegate->answers(Op::FirstLineIndentation))
        cursorF += delegate->firstLinendentation(*this, section);
      const ui::Point position{xOffset_, yOffset_};
      ui::Size size = delegate->sizeForCellAtIndexPath(*this, ui::IndexPath::forItem(item, section));
      const double side = ax.s(working);
      if (size.width == 0 || size.height == 0) {
        size = {side, side};  // a square of the side, with or without absoluteSize
      } else if (!absoluteSize()) {
        size = ax.size(ax.f(size) / ax.s(size) * side, side);
      }
      working = size;
      ui::Rect frame(position.x, position.y, size.width, size.height);
      if (lineBreak() && ax.f(position) + ax.f(size) + ax.trailingF(inset) > containerF) {
        cursorF = ax.leadingF(inset);
        cursorS = LineSpacing() + (placedAny ? farthestS : 0);
        frame = ui::Rect(xOffset_, yOffset_, working.width, working.height);
      }
      cursorF += itemSpace() + ax.f(working);
      place(RQLayoutElement::Kind::Cell, section, item, frame);
    }
    placeSupplementary(RQLayoutElement::Kind::Footer, Op::FooterSize, section);
    if (lineBreak())
      contentF = containerF;
    else
      contentF = std::max(contentF, cursorF - itemSpace() + ax.trailingF(inset));
    cursorS += sectionSpacing() + ax.s(working);
  }
  contentS = cursorS + ax.trailingS(inset) - sectionSpacing();

  // Each line (a run of consecutive elements at one position along S) is centred along F.
  if (alignCenter() && (lineBreak() || containerF > contentF) && !result.empty()) {
    for (auto first = result.begin(); first != result.end();) {
      auto end = first + 1;
      while (end != result.end() && ax.s(end->frame.origin) == ax.s(first->frame.origin)) ++end;
      const auto& last = *(end - 1);
      double span = ax.f(last.frame.origin) + ax.f(last.frame.size) - ax.f(first->frame.origin);
      shift(first, end, (containerF - span - ax.leadingF(inset) - ax.trailingF(inset)) * 0.5, ax.rows);
      first = end;
    }
  }
  // The whole block is centred along S in the container, insets ignored.
  if (verticleAlignCenter() && lineBreak() && containerS > contentS && !result.empty()) {
    double largestFar = ax.farS(result.back().frame), smallestNear = ax.nearS(result.front().frame);
    for (const auto& element : result) {
      largestFar = std::max(largestFar, ax.farS(element.frame));
      smallestNear = std::min(smallestNear, ax.nearS(element.frame));
    }
    shift(result.begin(), result.end(), (containerS - (largestFar - smallestNear)) * 0.5 - smallestNear, !ax.rows);
  }
  lastCount_ = result.size();
  return result;
}

// With absolute sides and no line break, the room the sections leave along S is shared between the
// two insets along S in their ratio (evenly when both are 0, all trailing when only the leading one
// is 0). The result stays in sectionInset, and so gives the same share next time. A share that is no
// number, or no room at all, leaves the insets as they were rather than make them negative or NaN.
void RQLayout::shareSpareRoom(double spare, bool rows) {
  ui::EdgeInsets inset = sectionInset();
  double& leading = rows ? inset.top : inset.left;
  double& trailing = rows ? inset.bottom : inset.right;
  double share = (leading == 0 && trailing == 0) ? 0.5 : leading / (leading + trailing);
  if (!std::isfinite(share) || !std::isfinite(spare) || spare < 0) return;
  share = std::clamp(share, 0.0, 1.0);
  leading = share * spare;
  trailing = (1 - share) * spare;
  setSectionInset(inset);
}
