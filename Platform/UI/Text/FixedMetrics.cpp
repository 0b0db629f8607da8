// Made-up metrics with exact numbers, so tests of layouts (rows, truncation, alignment, modifiers,
// sizes of labels) can state the figures they expect; see TextEngine::fixedMetrics().
#include <algorithm>

#include "Text/Engines.h"
#include "ui/Canvas.h"
#include "ui/TextContainer.h"

namespace ui::text {

// Strips a whole series of separators, not just one: "ab\r\n" shrinks from length 4 to 2, and text
// made only of separators to 0.
TextRange withoutTrailingSeparators(const AttributedString& text, TextRange range) {
  while (range.length > 0 && isParagraphSeparator(text.characterAt(range.end() - 1))) --range.length;
  return range;
}

namespace {

// At size 10 a code point below 0x800 is 5 wide and any other 10; separators and tabs take no
// width.
double advanceOf(char32_t c, double size) {
  if (isParagraphSeparator(c) || c == '\t') return 0;
  return c < 0x800 ? 0.5 * size : size;
}

// x counts from the start of the line, and rise is the baseline offset, positive upwards.
struct Glyph {
  double x;
  double advance;
  double size;
  double rise;
  Color color;
  bool visible;
};

// What a line carries from makeLine to drawLine, passed through the engine interface as an untyped
// pointer.
struct Handle {
  std::vector<Glyph> glyphs;
};

// Breaking and truncating both only decide which characters go on a line; makeLine then computes
// positions, carets and heights in one place, so measuring and drawing agree.
class FixedMetricsEngine : public TextEngine {
 public:
  std::vector<Line> breakLines(const AttributedString& text, double maxWidth) override {
    std::vector<Line> lines;
    const size_t n = text.length();
    size_t start = 0;
    while (start < n) {
      // At size 10 and width 25, "aaa bbb" reaches 25 after the first b; the next would make 30,
      // so the line ends after the space and "bbb" starts the next one.
      size_t i = start, lastSpace = 0;  // lastSpace: the position after the last space, if any
      double x = 0;
      size_t end = n;
      while (i < n) {
        char32_t c = text.characterAt(i);
        if (isParagraphSeparator(c)) {
          end = i + 1;
          // A carriage return and line feed pair is one break, not two.
          if (c == '\r' && i + 1 < n && text.characterAt(i + 1) == '\n') ++end;
          break;
        }
        double adv = advanceOf(c, size(text, i));
        // The small tolerance lets text that exactly fills the width stay on the line despite
        // rounding. Requiring i > start leaves at least one character per line, so the loop
        // advances even when the width is smaller than a glyph.
        if (x + adv > maxWidth + 1e-9 && i > start) {
          if (c == ' ') {
            end = i + 1;  // a space at the edge hangs past it
          } else {
            end = lastSpace > start ? lastSpace : i;
          }
          break;
        }
        x += adv;
        ++i;
        if (c == ' ') lastSpace = i;
      }
      if (i >= n) end = n;
      // Soft means broken for width: text remains and no separator ended the line. A separator at
      // the very end of the text adds no empty line after it.
      bool soft = end < n && !isParagraphSeparator(text.characterAt(end - 1));
      lines.push_back(makeLine(text, {start, end - start}, nullptr, soft));
      start = end;
    }
    return lines;
  }

  Line truncatedLine(const AttributedString& text, TextRange range, const AttributedString& token,
                     double maxWidth) override {
    TextRange shown = withoutTrailingSeparators(text, range);
    double tokenWidth = 0;
    for (size_t i = 0; i < token.length(); ++i) tokenWidth += advanceOf(token.characterAt(i), size(token, i));
    size_t keep = 0;
    double x = 0;
    while (keep < shown.length) {
      double adv = advanceOf(text.characterAt(shown.location + keep), size(text, shown.location + keep));
      // Room for the token is set aside from the start. With six letters at size 10, width 20 and
      // a token 10 wide, two letters stay: 5 + 5 + 10 = 20. If the token alone is too wide, no
      // letters stay but the token is still placed.
      if (x + adv + tokenWidth > maxWidth + 1e-9) break;
      x += adv;
      ++keep;
    }
    Line line = makeLine(text, {range.location, keep}, &token);
    // The line still stands for its full range. Characters cut away get the caret position where
    // the token begins, so there is one offset per character plus the end.
    line.range = range;
    line.caretOffsets.resize(range.length + 1, line.caretOffsets[keep]);
    return line;
  }

  void drawLine(Canvas& canvas, const std::shared_ptr<const void>& handle, Point origin) override {
    // The cast is unchecked, so the handle must come from this engine's makeLine.
    auto* h = static_cast<const Handle*>(handle.get());
    if (!h) return;
    for (const auto& g : h->glyphs) {
      if (!g.visible) continue;
      // The origin is on the baseline and y grows downwards. A glyph 5 wide at size 10 is a box 4
      // wide and 7 tall, inset 0.5 on the left.
      canvas.fillRect(
          {origin.x + g.x + 0.1 * g.advance, origin.y - g.rise - 0.7 * g.size, 0.8 * g.advance, 0.7 * g.size}, g.color);
    }
  }

 private:
  static double size(const AttributedString& text, size_t i) { return text.attributesAt(i).resolvedFont().pointSize; }

  // The line of the characters of the range, followed by the token when there is one.
  // Spaces that end a line at a soft break take no width.
  static Line makeLine(const AttributedString& text, TextRange range, const AttributedString* token,
                       bool soft = false) {
    size_t hangFrom = range.end();
    if (soft)
      while (hangFrom > range.location && text.characterAt(hangFrom - 1) == ' ') --hangFrom;
    Line line;
    line.range = range;
    auto handle = std::make_shared<Handle>();
    double x = 0;
    bool any = false;
    auto add = [&](const AttributedString& s, size_t i, bool inText) {
      TextAttributes a = s.attributesAt(i);
      double sz = a.resolvedFont().pointSize, rise = a.baselineOffset.value_or(0);
      char32_t c = s.characterAt(i);
      // Token indices count from the token's own start, so they must not be compared with
      // hangFrom, which is a position in the text.
      double adv = inText && i >= hangFrom ? 0 : advanceOf(c, sz);
      if (inText) line.caretOffsets.push_back(x);
      handle->glyphs.push_back({x, adv, sz, rise, a.resolvedColor(), c != ' ' && adv > 0});
      // The first character sets the values and later ones only raise them. Size 10 gives 8 and 2;
      // with a rise of 3 it gives 11 and -1.
      line.ascent = any ? std::max(line.ascent, 0.8 * sz + rise) : 0.8 * sz + rise;
      line.descent = any ? std::max(line.descent, 0.2 * sz - rise) : 0.2 * sz - rise;
      any = true;
      x += adv;
    };
    for (size_t i = range.location; i < range.end(); ++i) add(text, i, true);
    // The closing caret goes in before the token, so it marks the end of the text, not of the
    // token.
    line.caretOffsets.push_back(x);
    if (token)
      for (size_t i = 0; i < token->length(); ++i) add(*token, i, false);
    if (!any) {
      // An empty line takes the metrics of its attributes.
      double sz = text.attributesAt(range.location).resolvedFont().pointSize;
      line.ascent = 0.8 * sz, line.descent = 0.2 * sz;
    }
    line.width = x;
    line.handle = std::move(handle);
    return line;
  }
};

}  // namespace

std::shared_ptr<TextEngine> makeFixedMetricsEngine() { return std::make_shared<FixedMetricsEngine>(); }

}  // namespace ui::text
