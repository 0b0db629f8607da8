#pragma once
// Text laid out in a container: its lines (row, range, baseline position, bounds), the range of
// text that shows, the bounding rectangle of any range and of the whole text, and drawing.
// A layout is immutable once made and may be drawn any number of times.
#include <memory>
#include <optional>
#include <vector>

#include "ui/AttributedString.h"
#include "ui/Color.h"
#include "ui/TextContainer.h"

namespace ui {

class Canvas;
class TextEngine;

// What the shared debug setting draws over laid-out text; an unset colour draws nothing.
struct TextDebugOption {
  std::optional<Color> baselineColor;
  std::optional<Color> frameBorderColor;  // the container's box
  std::optional<Color> lineFillColor;     // each line's bounds
  std::optional<Color> glyphBorderColor;  // each character's box
  bool needsDrawing() const { return baselineColor || frameBorderColor || lineFillColor || glyphBorderColor; }

  static std::optional<TextDebugOption> shared();
  static void setShared(std::optional<TextDebugOption> option);
};

class TextLayout {
 public:
  // Lays the text out with the current text engine.
  static std::shared_ptr<TextLayout> layout(const TextContainer& container, const AttributedString& text);
  static std::shared_ptr<TextLayout> layout(Size size, const AttributedString& text);

  const TextContainer& container() const { return container_; }
  const AttributedString& text() const { return text_; }
  // The lines that show (within the row limit and the container's height), in order.
  const std::vector<TextLine>& lines() const { return lines_; }
  size_t rowCount() const { return lines_.size(); }
  // The characters from the start of the text to the end of the last line that shows.
  TextRange visibleRange() const { return visibleRange_; }
  // The last line, when truncation cut it; nothing otherwise.
  const TextLine* truncatedLine() const;
  // The union of the lines' bounds; a zero rectangle when no line shows.
  Rect textBoundingRect() const { return boundingRect_; }
  // The size that holds the text from the container's origin: the bounding rectangle's far
  // edges plus the insets, rounded up to whole points.
  Size textBoundingSize() const { return boundingSize_; }
  // The box of the characters of the range that show: for each line it touches, the span
  // between the range's first and last caret positions over the line's height; their union.
  // A zero rectangle when none of them shows.
  Rect rectForRange(TextRange range) const;

  // Draws the lines with the layout's origin at the point, then the shared debug drawing, if any.
  void draw(Canvas& canvas, Point origin) const;

 private:
  TextLayout() = default;
  TextContainer container_;
  AttributedString text_;
  std::shared_ptr<TextEngine> engine_;
  std::vector<TextLine> lines_;
  TextRange visibleRange_;
  Rect boundingRect_;
  Size boundingSize_;
};

}  // namespace ui
