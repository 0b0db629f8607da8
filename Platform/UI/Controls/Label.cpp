/*
 * Shows plain or attributed text, kept so that text_ mirrors the characters in both cases.
 * Measuring and drawing both go through shown(), which builds the string with the highlighted or
 * disabled colour applied. Setters that can alter the size call changed(); those for colour,
 * alignment and shadow only request a redraw.
 */
#include "ui/Label.h"

#include "ui/Canvas.h"
#include "ui/TextContainer.h"
#include "ui/TextDrawing.h"

namespace ui {

Label::Label(Rect frame) : View(frame) {
  setOpaque(false);
  setUserInteractionEnabled(false);
}

std::shared_ptr<Label> Label::make(Rect frame) { return std::make_shared<Label>(frame); }

void Label::changed() {
  setNeedsDisplay();
  setNeedsLayout();
}

void Label::setText(std::optional<std::string> text) {
  text_ = std::move(text);
  // From here attributedText() rebuilds the string from the label's own font, colour and
  // alignment.
  attributed_.reset();
  changed();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
  if (text) {
    // Copied before the string is moved below; the emptiness checks in measuring and drawing look
    // only at text_.
    text_ = text->string();
  } else {
    text_.reset();
  }
  attributed_ = std::move(text);
  changed();
}

std::optional<AttributedString> Label::attributedText() const {
  if (attributed_) return attributed_;
  if (!text_) return std::nullopt;
  return plainText(*text_, font_, textColor_, alignment_);
}

void Label::setFont(const Font& font) {
  font_ = font;
  // shown() prefers the stored attributed string to font_, so the new font has to be written into
  // it as well.
  if (attributed_) attributed_->setFont(font);
  changed();
}

void Label::setTextColor(std::optional<Color> color) {
  textColor_ = color.value_or(Color::black());
  if (attributed_) attributed_->setColor(textColor_);
  setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  if (attributed_) attributed_->setAlignment(alignment);
  setNeedsDisplay();
}

void Label::setNumberOfLines(size_t lines) {
  lines_ = lines;
  changed();
}

void Label::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
  enabled_ = enabled;
  setNeedsDisplay();
}

void Label::setShadowColor(std::optional<Color> color) {
  shadowColor_ = color;
  setNeedsDisplay();
}

void Label::setShadowOffset(Size offset) {
  shadowOffset_ = offset;
  setNeedsDisplay();
}

AttributedString Label::shown() const {
  auto text = attributedText().value_or(AttributedString());
  // Works on a copy, so these colours vanish with the state. Highlight beats disabled, but a
  // highlighted label without a highlight colour still turns grey when disabled.
  if (highlighted_ && highlightedTextColor) {
    text.setColor(*highlightedTextColor);
  } else if (!enabled_) {
    text.setColor(Color::grey(0.56));
  }
  return text;
}

Size Label::sizeThatFits(Size size) const {
  if (!text_ || text_->empty()) return {0, 0};
  // One row measures without a width limit; more rows break at the width asked about.
  double width = lines_ == 1 || !(size.width > 0) ? TextContainer::kUnbounded : size.width;
  return textSize(shown(), {width, TextContainer::kUnbounded}, lines_);
}

Size Label::intrinsicContentSize() const {
  // With several rows the height depends on the present width, so this result changes with the
  // bounds; before the label has a width it is measured without a limit.
  double width = lines_ == 1 || !(bounds().width() > 0) ? TextContainer::kUnbounded : bounds().width();
  if (!text_ || text_->empty()) return {0, 0};
  return textSize(shown(), {width, TextContainer::kUnbounded}, lines_);
}

void Label::draw(Canvas& canvas, const Rect& /*rect*/) {
  if (!text_ || text_->empty()) return;
  auto text = shown();
  if (shadowColor_) {
    auto shadow = text;
    // The shadow is the same string in a single colour, drawn first so that the text covers it.
    shadow.setColor(*shadowColor_);
    drawText(canvas, shadow, bounds().offsetBy(shadowOffset_.width, shadowOffset_.height), lines_);
  }
  drawText(canvas, text, bounds(), lines_);
}

}  // namespace ui
