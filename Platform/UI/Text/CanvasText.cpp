// Canvas::drawText lives with the text code: it is a small use of a text layout.
#include "ui/Canvas.h"
#include "ui/TextLayout.h"

namespace ui {

void Canvas::drawText(const std::string& text, const Rect& rect, const Font& font, const Color& color) {
  if (!rect.isFinite() || rect.isEmpty() || text.empty()) return;
  TextAttributes attributes;
  attributes.font = font;
  attributes.color = color;
  auto layout = TextLayout::layout(Size{rect.width(), TextContainer::kUnbounded}, AttributedString(text, attributes));
  save();
  clipToRect(rect);
  layout->draw(*this, rect.origin);
  restore();
}

}  // namespace ui
