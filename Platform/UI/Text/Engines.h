#pragma once
// The two text engines, and what they share.
#include <memory>

#include "ui/TextEngine.h"

namespace ui::text {

std::shared_ptr<TextEngine> makePangoEngine();
std::shared_ptr<TextEngine> makeFixedMetricsEngine();

// Line and paragraph separators end a line and belong to it.
inline bool isParagraphSeparator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// The attributed text of the range without the separators that end it.
TextRange withoutTrailingSeparators(const AttributedString& text, TextRange range);

}  // namespace ui::text
