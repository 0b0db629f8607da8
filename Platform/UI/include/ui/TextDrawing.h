#pragma once
// Plain label text: the measuring and drawing that labels, buttons and text fields use. Rows break
// at the width; the last row that shows ends with "…" when text is left over.
#include "ui/AttributedString.h"
#include "ui/Geometry.h"
#include "ui/TextContainer.h"

namespace ui {

class Canvas;

// Text in one font, colour and alignment.
AttributedString plainText(const std::string& text, const Font& font, const Color& color,
                           TextAlignment alignment = TextAlignment::Natural);

// The size the text takes within the limit (TextContainer::kUnbounded for a side without one)
// in at most numberOfLines rows (0: any number), rounded up to whole points; zero for empty text.
Size textSize(const AttributedString& text, Size limit, size_t numberOfLines);

// Draws the text in the rectangle as a label does: broken at its width, at most numberOfLines
// rows (0: as many as fit), the last row cut with "…" when text is left over, and the rows
// centred vertically in the rectangle.
void drawText(Canvas& canvas, const AttributedString& text, const Rect& rect, size_t numberOfLines);

}  // namespace ui
