// The real engine: Pango shapes and breaks the text with the kit's pinned fonts. One Pango
// context serves every layout, with the resolution at 72 so that font sizes in points are user
// units, unhinted metrics so that positions do not depend on the scale drawn at, and Chinese as
// the language, so that characters a Latin face lacks fall back to the Chinese face.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Draw/CanvasNative.h"
#include "Text/Engines.h"
#include "Text/FontPinning.h"
#include "ui/TextContainer.h"

namespace ui::text {
namespace {

constexpr double kScale = PANGO_SCALE;

// What a line keeps for drawing: the layout it came from and its index there. Lines from one
// breakLines call share a layout, which lives until the last handle to it is gone.
struct LineHandle {
  std::shared_ptr<PangoLayout> layout;
  int index = 0;
};

// Takes over the caller's reference, so the caller must not unreference the layout itself.
std::shared_ptr<PangoLayout> hold(PangoLayout* layout) {
  return std::shared_ptr<PangoLayout>(layout, [](PangoLayout* l) { g_object_unref(l); });
}

// Pango's colour channels have 16 bits: 0.5 becomes 32768, and values outside 0 to 1 are clamped
// first.
guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// breakLines, truncatedLine and drawLine lock mutex_ around their Pango work, because they share
// one context and its layouts, which Pango does not let two threads use at once. The private
// helpers take no lock and rely on the caller holding it.
class PangoEngine : public TextEngine {
 public:
  PangoEngine() {
    context_ = pango_font_map_create_context(text::pinnedFontMap());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context_, 72);
    pango_context_set_language(context_, pango_language_from_string("zh-cn"));
    // Otherwise Pango rounds glyph positions to whole units, and widths and caret positions would
    // shift with them.
    pango_context_set_round_glyph_positions(context_, FALSE);
  }
  ~PangoEngine() override { g_object_unref(context_); }

  // Lets Pango wrap the text, then turns each of its lines into a range of characters, measures
  // and caret positions. The ranges follow each other without gaps, since separators are counted
  // to the line they end. Empty text gives no lines.
  std::vector<Line> breakLines(const AttributedString& text, double maxWidth) override {
    std::vector<Line> lines;
    if (text.empty()) return lines;
    std::lock_guard lock(mutex_);
    auto layout = makeLayout(text);
    if (maxWidth < TextContainer::kUnbounded / 2) {
      // Pango reads a width of -1 as no limit, so a zero or negative width becomes one Pango unit
      // instead; the upper bound keeps the value inside an int.
      pango_layout_set_width(layout.get(), static_cast<int>(std::clamp(maxWidth * kScale, 1.0, 1e9)));
      // Breaks between words, and inside a word only when it is too wide for a line of its own.
      pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    const int count = pango_layout_get_line_count(layout.get());
    const size_t n = text.length();
    for (int i = 0; i < count; ++i) {
      PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), i);
      // Pango counts in bytes and the ranges here count characters, so both ends are translated.
      size_t first = text.characterIndex(static_cast<size_t>(line->start_index));
      size_t last = text.characterIndex(static_cast<size_t>(line->start_index) + static_cast<size_t>(line->length));
      // The separators after the line's own characters belong to it.
      size_t next = n;
      if (i + 1 < count)
        next =
            text.characterIndex(static_cast<size_t>(pango_layout_get_line_readonly(layout.get(), i + 1)->start_index));
      // For "ab\ncd" the first line has last = 2 and next = 3, so end moves to 3 and the range
      // takes in the newline.
      size_t end = last;
      while (end < next && isParagraphSeparator(text.characterAt(end))) ++end;
      // Text that ends with a separator has no empty line after it.
      if (first == n && i > 0) break;

      Line out;
      out.range = {first, end - first};
      PangoRectangle logical;
      pango_layout_line_get_extents(line, nullptr, &logical);
      out.width = logical.width / kScale;
      // Pango measures from the baseline with y pointing down, so the top is negative: y = -15360
      // and height = 20480 give an ascent of 15 and a descent of 5.
      out.ascent = -logical.y / kScale;
      out.descent = (logical.height + logical.y) / kScale;
      out.caretOffsets = carets(text, line, first, last, end, out.width);
      out.handle = std::make_shared<LineHandle>(LineHandle{layout, i});
      lines.push_back(std::move(out));
    }
    return lines;
  }

  // Finds how many leading characters fit together with the token, first by the caret positions of
  // the uncut line, then by shaping the shortened text for real. The result still reports the full
  // range, so its caret list must cover the hidden characters too.
  Line truncatedLine(const AttributedString& text, TextRange range, const AttributedString& token,
                     double maxWidth) override {
    TextRange shown = withoutTrailingSeparators(text, range);
    AttributedString part = text.substring(shown);
    std::lock_guard lock(mutex_);
    double tokenWidth = token.empty() ? 0 : lineWidth(makeLayout(token).get());
    std::vector<double> offsets;
    {
      auto whole = makeLayout(part);
      PangoLayoutLine* line = pango_layout_get_line_readonly(whole.get(), 0);
      PangoRectangle logical;
      pango_layout_line_get_extents(line, nullptr, &logical);
      offsets = carets(part, line, 0, part.length(), part.length(), logical.width / kScale);
    }
    // Characters are dropped from the end until the rest and the token fit: with maxWidth 100 and
    // a token 12 wide, a cut at 90 is too far and one at 88 is accepted. The 1e-9 absorbs rounding
    // noise.
    size_t keep = part.length();
    while (keep > 0 && offsets[keep] + tokenWidth > maxWidth + 1e-9) --keep;
    // Shaping the cut text anew can change its width a little (kerning at the cut): make sure.
    for (;;) {
      AttributedString cut = part.substring({0, keep});
      cut.append(token);
      auto layout = makeLayout(cut);
      PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
      PangoRectangle logical;
      pango_layout_line_get_extents(line, nullptr, &logical);
      // With keep at 0 the token stands alone and is accepted however wide it is, which also ends
      // the loop.
      if (keep > 0 && logical.width / kScale > maxWidth + 1e-9) {
        --keep;
        continue;
      }
      Line out;
      out.range = range;
      out.width = logical.width / kScale;
      out.ascent = -logical.y / kScale;
      out.descent = (logical.height + logical.y) / kScale;
      // The kept characters end where the token starts.
      out.caretOffsets = carets(cut, line, 0, keep, keep, out.width);
      if (!token.empty()) {
        int x = 0;
        pango_layout_line_index_to_x(line, static_cast<int>(cut.byteOffset(keep)), FALSE, &x);
        out.caretOffsets.back() = x / kScale;
      }
      // Hidden characters share the position where the token starts. A range of 10 with 4 kept has
      // 5 entries here and grows to 11, the size that lookups by character rely on.
      out.caretOffsets.resize(range.length + 1, out.caretOffsets.back());
      out.handle = std::make_shared<LineHandle>(LineHandle{layout, 0});
      return out;
    }
  }

  void drawLine(Canvas& canvas, const std::shared_ptr<const void>& handle, Point origin) override {
    auto* h = static_cast<const LineHandle*>(handle.get());
    if (!h) return;
    std::lock_guard lock(mutex_);
    cairo_t* cr = canvas.native().cr;
    PangoLayoutLine* line = pango_layout_get_line_readonly(h->layout.get(), h->index);
    double alpha = canvas.alpha();
    cairo_save(cr);
    // Below full opacity the line goes into a group that is painted once, so overlapping glyphs do
    // not show through each other.
    if (alpha < 1) cairo_push_group(cr);
    cairo_move_to(cr, origin.x, origin.y);
    pango_cairo_show_layout_line(cr, line);
    if (alpha < 1) {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
  }

 private:
  // Builds an unwrapped layout with one set of attributes for each run. The layout copies the
  // text, so the string need not outlive it.
  std::shared_ptr<PangoLayout> makeLayout(const AttributedString& text) {
    auto layout = hold(pango_layout_new(context_));
    const std::string& s = text.string();
    pango_layout_set_text(layout.get(), s.data(), static_cast<int>(s.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    for (const auto& run : text.runs()) {
      auto start = static_cast<guint>(text.byteOffset(run.range.location));
      auto end = static_cast<guint>(text.byteOffset(run.range.end()));
      auto add = [&](PangoAttribute* a) {
        // Attribute ranges are in bytes, with the end excluded; the list takes ownership of the
        // attribute on insertion.
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(attrs, a);
      };
      PangoFontDescription* desc = fontDescription(run.attributes.resolvedFont());
      add(pango_attr_font_desc_new(desc));
      // The attribute made its own copy of the description.
      pango_font_description_free(desc);
      Color c = run.attributes.resolvedColor();
      add(pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue)));
      // Pango treats an alpha of 0 as not set and would draw the text opaque, so fully clear text
      // gets 1 of 65535.
      add(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c.alpha))));
      if (double rise = run.attributes.baselineOffset.value_or(0); rise != 0 && std::isfinite(rise))
        add(pango_attr_rise_new(static_cast<int>(std::lround(std::clamp(rise, -1e4, 1e4) * kScale))));
    }
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);
    return layout;
  }

  // Measures the first line, which suffices for an unwrapped token without line breaks.
  static double lineWidth(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &logical);
    return logical.width / kScale;
  }

  // Caret positions of the characters [first, end) of a line whose own characters end at last
  // (the rest are separators, at the line's end), and of the end.
  static std::vector<double> carets(const AttributedString& text, PangoLayoutLine* line, size_t first, size_t last,
                                    size_t end, double width) {
    std::vector<double> out;
    out.reserve(end - first + 1);
    for (size_t c = first; c < last; ++c) {
      int x = 0;
      // FALSE asks for the character's leading edge, where a caret before it stands.
      pango_layout_line_index_to_x(line, static_cast<int>(text.byteOffset(c)), FALSE, &x);
      out.push_back(x / kScale);
    }
    // The end itself is included, so there are end - first + 1 entries: "ab\n" with width 20 gets
    // the positions of a and b, then 20 for the newline and 20 for the end.
    for (size_t c = last; c <= end; ++c) out.push_back(width);
    return out;
  }

  std::mutex mutex_;
  PangoContext* context_ = nullptr;
};

}  // namespace

std::shared_ptr<TextEngine> makePangoEngine() { return std::make_shared<PangoEngine>(); }

}  // namespace ui::text
