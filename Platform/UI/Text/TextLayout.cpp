/*
 * Turns text and a container into placed lines that can be drawn, measured and searched by
 * character range. The engine breaks the text, then the lines are stacked and aligned, offered to
 * the position modifier, cut to the rows and height allowed, and the last one is truncated if
 * asked. The order matters, because the cut looks at the positions and rows that the modifier
 * left. Each layout keeps the engine that made its lines, as their handles mean nothing to another
 * engine.
 */
#include "ui/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "ui/Canvas.h"
#include "ui/TextEngine.h"

namespace ui {
namespace {

// The share of a line's free width that goes to its left; natural alignment counts as left.
double alignFactor(const TextAttributes& attributes) {
  switch (attributes.alignment.value_or(TextAlignment::Natural)) {
    case TextAlignment::Center: return 0.5;
    case TextAlignment::Right: return 1;
    default: return 0;
  }
}

bool isParagraphSeparator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2029 || c == 0x2028; }

std::mutex& debugMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::optional<TextDebugOption>& debugOption() {
  static auto* option = new std::optional<TextDebugOption>();
  return *option;
}

}  // namespace

std::optional<TextDebugOption> TextDebugOption::shared() {
  std::lock_guard lock(debugMutex());
  return debugOption();
}

void TextDebugOption::setShared(std::optional<TextDebugOption> option) {
  std::lock_guard lock(debugMutex());
  // An option that would draw nothing is stored as none, so draw can stop early.
  if (option && !option->needsDrawing()) option.reset();
  debugOption() = option;
}

std::shared_ptr<TextLayout> TextLayout::layout(Size size, const AttributedString& text) {
  return layout(TextContainer(size), text);
}

std::shared_ptr<TextLayout> TextLayout::layout(const TextContainer& container, const AttributedString& text) {
  std::shared_ptr<TextLayout> out(new TextLayout());
  out->container_ = container;
  out->text_ = text;
  // Taken once and kept, so a later setCurrent does not affect how this layout is drawn.
  out->engine_ = TextEngine::current();
  TextEngine& engine = *out->engine_;
  const EdgeInsets insets = container.insets();
  const double width = container.lineWidth();

  std::vector<TextEngine::Line> raw = engine.breakLines(text, width);
  double widest = 0;
  for (const auto& l : raw) widest = std::max(widest, l.width);
  // Without a width limit, lines align within the widest of them.
  const double alignWidth = container.hasBoundedWidth() ? width : widest;

  std::vector<TextLine> lines;
  lines.reserve(raw.size());
  // y runs down the line edges, and each position is a baseline: with a top inset of 10 and two
  // lines of ascent 15 and descent 5, the baselines are at 25 and 45.
  double y = insets.top;
  for (size_t i = 0; i < raw.size(); ++i) {
    TextLine l;
    l.index = i;
    l.row = i;
    l.range = raw[i].range;
    l.width = raw[i].width;
    l.ascent = raw[i].ascent;
    l.descent = raw[i].descent;
    l.caretOffsets = std::move(raw[i].caretOffsets);
    l.engineLine = std::move(raw[i].handle);
    y += l.ascent;
    l.position = {insets.left + alignFactor(text.attributesAt(l.range.location)) * (alignWidth - l.width), y};
    y += l.descent;
    lines.push_back(std::move(l));
  }
  if (container.linePositionModifier()) container.linePositionModifier()->modifyLines(lines, text, container);

  size_t visible = 0;
  // Counting stops at the first line that breaks a limit, so lines after it are dropped even if
  // they would fit. A row limit of 0 means none.
  for (; visible < lines.size(); ++visible) {
    if (container.maximumNumberOfRows() > 0 && lines[visible].row >= container.maximumNumberOfRows()) break;
    // A line fits when its bottom stays within the height (with room for rounding noise).
    if (container.hasBoundedHeight() && lines[visible].bounds().maxY() > container.size().height - insets.bottom + 1e-6)
      break;
  }
  bool cut = visible < lines.size();
  // cut is taken before this, while the dropped lines still count.
  lines.resize(visible);

  if (!lines.empty()) out->visibleRange_ = {0, lines.back().range.end()};
  if (cut && !lines.empty() && container.truncationType() == TextTruncationType::End) {
    TextLine& last = lines.back();
    AttributedString token;
    if (container.truncationToken()) {
      token = *container.truncationToken();
    } else {
      // The ellipsis takes the style of the last character that is not a separator, or of the
      // line's first character when there are just separators.
      size_t at = last.range.end();
      while (at > last.range.location && isParagraphSeparator(text.characterAt(at - 1))) --at;
      token = AttributedString("\u2026", text.attributesAt(at > last.range.location ? at - 1 : last.range.location));
    }
    TextEngine::Line t = engine.truncatedLine(text, last.range, token, width);
    double factor = alignFactor(text.attributesAt(last.range.location));
    // Moves the line by the change in width instead of placing it anew, which keeps any shift from
    // the modifier: a right-aligned line growing from 90 to 100 moves 10 to the left.
    last.position.x += factor * (last.width - t.width);
    last.width = t.width;
    // The token may be set in a taller font; the larger value keeps both it and the original line
    // inside the bounds.
    last.ascent = std::max(last.ascent, t.ascent);
    last.descent = std::max(last.descent, t.descent);
    last.caretOffsets = std::move(t.caretOffsets);
    last.engineLine = std::move(t.handle);
    last.truncated = true;
  }

  if (!lines.empty()) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Starting from infinities lets the first line set all four edges.
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    for (const auto& l : lines) {
      Rect b = l.bounds();
      x0 = std::min(x0, b.minX()), y0 = std::min(y0, b.minY());
      x1 = std::max(x1, b.maxX()), y1 = std::max(y1, b.maxY());
    }
    out->boundingRect_ = {x0, y0, x1 - x0, y1 - y0};
    // The edges are measured from the container's origin and so already hold the left and top
    // insets. The 1e-9 keeps 20.0000000001 from becoming 21.
    out->boundingSize_ = {std::ceil(x1 + insets.right - 1e-9), std::ceil(y1 + insets.bottom - 1e-9)};
  }
  out->lines_ = std::move(lines);
  return out;
}

const TextLine* TextLayout::truncatedLine() const {
  // Only the last line can carry the flag, because truncation is applied to no other.
  return !lines_.empty() && lines_.back().truncated ? &lines_.back() : nullptr;
}

// Joins the boxes of the range's parts on each line into one rect. With lines over [0, 5) and [5,
// 9), the range [3, 7) uses carets 3 to 5 of the first and 0 to 2 of the second. A range that
// touches no line gives an empty Rect.
Rect TextLayout::rectForRange(TextRange range) const {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const auto& l : lines_) {
    size_t lo = std::max(range.location, l.range.location), hi = std::min(range.end(), l.range.end());
    // An empty range still matches the line that holds its position and yields a box of zero width
    // there.
    if (lo >= hi && !(range.length == 0 && range.location >= l.range.location && range.location < l.range.end()))
      continue;
    double a = l.position.x + l.caretOffsets[lo - l.range.location];
    double b = l.position.x + l.caretOffsets[std::max(lo, hi) - l.range.location];
    Rect box = l.bounds();
    // Carets run from right to left in right-to-left text, so the two are put in order first.
    double left = std::min(a, b), right = std::max(a, b);
    if (!any) {
      x0 = left, x1 = right, y0 = box.minY(), y1 = box.maxY();
      any = true;
    } else {
      x0 = std::min(x0, left), x1 = std::max(x1, right);
      y0 = std::min(y0, box.minY()), y1 = std::max(y1, box.maxY());
    }
  }
  return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

void TextLayout::draw(Canvas& canvas, Point origin) const {
  for (const auto& l : lines_) engine_->drawLine(canvas, l.engineLine, origin + l.position);

  auto debug = TextDebugOption::shared();
  if (!debug) return;
  StrokeStyle hairline;
  // The width shrinks as the canvas scale grows: 0.5 at scale 2.
  hairline.lineWidth = 1 / canvas.scale();
  for (const auto& l : lines_) {
    Rect box = l.bounds().offsetBy(origin.x, origin.y);
    if (debug->lineFillColor) canvas.fillRect(box, *debug->lineFillColor);
    if (debug->glyphBorderColor)
      for (size_t i = 0; i + 1 < l.caretOffsets.size(); ++i) {
        double a = box.x() + l.caretOffsets[i], b = box.x() + l.caretOffsets[i + 1];
        // Skips characters without width, such as separators and those hidden behind the token.
        if (b > a)
          canvas.stroke(BezierPath::rect({a, box.y(), b - a, box.height()}), *debug->glyphBorderColor, hairline);
      }
    if (debug->baselineColor) {
      BezierPath base;
      base.moveTo({box.minX(), origin.y + l.position.y});
      base.lineTo({box.maxX(), origin.y + l.position.y});
      canvas.stroke(base, *debug->baselineColor, hairline);
    }
  }
  if (debug->frameBorderColor) {
    Size s = container_.size();
    // Without limits on both sides the container has no frame to show, so the text's own box is
    // outlined.
    Rect frame = container_.hasBoundedWidth() && container_.hasBoundedHeight()
                     ? Rect{origin.x, origin.y, s.width, s.height}
                     : boundingRect_.offsetBy(origin.x, origin.y);
    canvas.stroke(BezierPath::rect(frame), *debug->frameBorderColor, hairline);
  }
}

}  // namespace ui
