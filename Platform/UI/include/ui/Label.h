#pragma once
// A label: one text, plain or attributed, drawn by the text engine (ui/TextDrawing.h) in its
// bounds: broken at the width, in at most numberOfLines rows (0: any number), the last one cut
// with "…" when text is left, the rows centred vertically. sizeThatFits and the intrinsic size
// measure the text the same way, so sizeToFit gives the box the text draws in.
#include <optional>
#include <string>

#include "ui/AttributedString.h"
#include "ui/View.h"

namespace ui {

class Label : public View {
 public:
  explicit Label(Rect frame = {});
  static std::shared_ptr<Label> make(Rect frame = {});

  // The plain text; nothing (absent) differs from the empty text. Setting it replaces an
  // attributed text with one made from the label's font, colour and alignment.
  const std::optional<std::string>& text() const { return text_; }
  void setText(std::optional<std::string> text);
  // The attributed text; for a plain text, the text in the label's font, colour and alignment.
  std::optional<AttributedString> attributedText() const;
  void setAttributedText(std::optional<AttributedString> text);

  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(std::optional<Color> color);  // nothing: black
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  size_t numberOfLines() const { return lines_; }
  void setNumberOfLines(size_t lines);
  // The colour of the text while highlighted, when set.
  std::optional<Color> highlightedTextColor;
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // A shadow under the text: none unless a colour is set.
  std::optional<Color> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> color);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset);

  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  std::optional<std::string> visibleText() const override { return text_; }
  void draw(Canvas& canvas, const Rect& rect) override;

 private:
  // The attributed text as drawn, with the state's colour.
  AttributedString shown() const;
  void changed();

  std::optional<std::string> text_;
  std::optional<AttributedString> attributed_;  // set when the text came attributed
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Natural;
  size_t lines_ = 1;
  bool highlighted_ = false;
  bool enabled_ = true;
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -1};
};

}  // namespace ui
