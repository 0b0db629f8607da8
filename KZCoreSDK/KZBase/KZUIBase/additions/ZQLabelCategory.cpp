/*
 * Builds labels with their text, font and colours already set, and refits an existing label to new
 * text. One factory takes the frame from the caller; the other measures the text first and makes
 * the frame from the result. Nothing is kept between calls.
 */
#include "ZQLabelCategory.h"

#include "ui/TextContainer.h"
#include "ui/TextDrawing.h"

std::shared_ptr<ui::Label> ZQLabelCategory::labelWithFrame(ui::Rect frame, const std::optional<std::string>& text,
                                                           const ui::Color& textColor, const ui::Font& font,
                                                           int64_t tag, bool hasShadow) {
  auto label = ui::Label::make(frame);
  label->setText(text);
  label->setTextColor(textColor);
  label->setBackgroundColor(ui::Color::clear());
  label->setOpaque(false);
  if (hasShadow) {
    label->setShadowColor(ui::Color::black());
    label->setShadowOffset({0, 1});
  }
  label->setTextAlignment(ui::TextAlignment::Left);
  label->setFont(font);
  label->setTag(tag);
  return label;
}

std::shared_ptr<ui::Label> ZQLabelCategory::labelWithText(const std::string& text, const ui::Font& font, double x,
                                                          double y) {
  return labelWithText(text, ui::Color::black(), font, x, y);
}

std::shared_ptr<ui::Label> ZQLabelCategory::labelWithText(const std::string& text, const ui::Color& textColor,
                                                          const ui::Font& font, double x, double y) {
  // Measured without a limit on either side, so the text alone decides the size. The font measured
  // here must be the one set on the label below, or the frame would not match the text.
  const ui::Size size = ui::textSize(ui::plainText(text, font, textColor),
                                     {ui::TextContainer::kUnbounded, ui::TextContainer::kUnbounded}, 0);
  auto label = ui::Label::make({x, y, size.width, size.height});
  label->setText(text);
  label->setFont(font);
  label->setTextColor(textColor);
  label->setBackgroundColor(ui::Color::clear());
  label->setOpaque(false);
  return label;
}

void ZQLabelCategory::setLableText(ui::Label& label, const std::optional<std::string>& text) {
  label.setText(text);
  // The text is set before sizeToFit, which measures it. The origin is read before the resize and
  // put back after it, so the label stays in place whatever sizeToFit does to the frame.
  const ui::Point origin = label.frame().origin;
  label.sizeToFit();
  label.setFrame({origin, label.frame().size});
}
