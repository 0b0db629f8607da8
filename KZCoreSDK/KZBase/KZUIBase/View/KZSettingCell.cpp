/*
 * A settings row drawn as a card with a left label and a smaller, right-aligned one on the right.
 * The constructor builds them from the screen width; each layout pass fits the card to the content
 * view and then places deviceSwitch, if there is one.
 */
#include "KZSettingCell.h"

#include "SettingCard.h"
#include "ui/Screen.h"

KZSettingCell::KZSettingCell(ui::TableViewCell::Style style, std::optional<std::string> reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  setupSubviews();
}

std::shared_ptr<KZSettingCell> KZSettingCell::make(std::optional<std::string> reuseIdentifier) {
  return std::make_shared<KZSettingCell>(ui::TableViewCell::Style::Default, std::move(reuseIdentifier));
}

void KZSettingCell::setupSubviews() {
  const double w = ui::Screen::main().bounds().width();
  backView_ = SettingCard::make();
  contentView()->addSubview(backView_);
  leftLabel_ = SettingCard::label({20, 0, w / 2, 80}, 16);
  backView_->addSubview(leftLabel_);
  rightLabel_ = SettingCard::label({w / 2, 0, w / 2 - 30, 80}, 14);
  rightLabel_->setTextAlignment(ui::TextAlignment::Right);
  backView_->addSubview(rightLabel_);
}

void KZSettingCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  // The card gets its frame first because switchOrigin works from the card's new size.
  backView_->setFrame(SettingCard::frameIn(contentView()->bounds()));
  if (deviceSwitch) {
    ui::Point origin = SettingCard::switchOrigin(backView_->frame().size, deviceSwitch->frame().size);
    deviceSwitch->setFrame({origin, deviceSwitch->frame().size});
  }
}
