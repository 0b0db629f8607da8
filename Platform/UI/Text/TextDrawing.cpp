/*
 * Measures and draws attributed text without a view, through a temporary TextLayout that ends cut
 * text with a truncation token. A row limit of 0 means no limit.
 */
#include "ui/TextDrawing.h"

#include <cmath>

#include "ui/Canvas.h"
#include "ui/TextLayout.h"

namespace ui {

AttributedString plainText(const std::string& text, const Font& font, const Color& color, TextAlignment alignment) {
  TextAttributes a;
  a.font = font;
  a.color = color;
  a.alignment = alignment;
  return AttributedString(text, a);
}

Size textSize(const AttributedString& text, Size limit, size_t numberOfLines) {
  if (text.empty()) return {};
  TextContainer container(limit);
  container.setMaximumNumberOfRows(numberOfLines);
  container.setTruncationType(TextTruncationType::End);
  auto layout = TextLayout::layout(container, text);
  Rect r = layout->textBoundingRect();
  // Rows can be missing even for text that is not empty, when not even the first fits the limit's
  // height.
  if (layout->rowCount() == 0) return {};
  // Measured from the container's origin, as the text is drawn.
  return {std::ceil(r.maxX() - 1e-9), std::ceil(r.maxY() - std::fmin(r.minY(), 0.0) - 1e-9)};
}

void drawText(Canvas& canvas, const AttributedString& text, const Rect& rect, size_t numberOfLines) {
  if (text.empty() || !rect.isFinite() || rect.isEmpty()) return;
  // The first layout has no height limit, to learn how tall the text wants to be.
  TextContainer container(Size{rect.width(), TextContainer::kUnbounded});
  container.setMaximumNumberOfRows(numberOfLines);
  container.setTruncationType(TextTruncationType::End);
  auto layout = TextLayout::layout(container, text);
  // Rows that do not fit the height are left out (a cut row shows its "…").
  if (numberOfLines == 0 || layout->textBoundingRect().height() > rect.height()) {
    container.setSize({rect.width(), rect.height()});
    auto fitted = TextLayout::layout(container, text);
    // If no row fits the height, the first layout stays and the clip below cuts it.
    if (fitted->rowCount() > 0) layout = fitted;
  }
  Rect box = layout->textBoundingRect();
  // Centres the text's box: in a rect at y 10 with height 40, a box 20 high that starts at 0 is
  // drawn from 20.
  double top = rect.y() + (rect.height() - box.height()) / 2 - box.y();
  canvas.save();
  canvas.clipToRect(rect);
  layout->draw(canvas, {rect.x(), top});
  canvas.restore();
}

}  // namespace ui
