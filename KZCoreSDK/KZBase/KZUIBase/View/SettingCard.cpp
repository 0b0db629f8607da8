/*
 * Supplies the shared look and geometry of settings rows as free functions that keep no state.
 */
#include "SettingCard.h"

namespace SettingCard {

std::shared_ptr<ui::View> make() {
  auto card = ui::View::make();
  card->setBackgroundColor(ui::Color::white());
  card->layer()->setCornerRadius(10);
  card->setClipsToBounds(true);
  return card;
}

ui::Rect frameIn(const ui::Rect& b) { return {b.origin.x + 5, b.origin.y + 2.5, b.width() - 10, b.height() - 5}; }

// The result is in the card's own coordinates: a 310 by 55 card and a 51 by 31 switch give (229,
// 12).
ui::Point switchOrigin(ui::Size card, ui::Size switchSize) {
  return {card.width - switchSize.width - 30, (card.height - switchSize.height) / 2};
}

std::shared_ptr<ui::Label> label(ui::Rect frame, double fontSize) {
  auto label = ui::Label::make(frame);
  label->setTextColor(ui::Color::hex("666666"));
  label->setFont(ui::Font::systemFont(fontSize));
  label->setTag(0);
  return label;
}

}  // namespace SettingCard
