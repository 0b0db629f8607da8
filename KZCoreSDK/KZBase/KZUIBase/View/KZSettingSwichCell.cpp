/*
 * A settings row drawn as a card, with a name label and a KZSwitch that starts off. The
 * constructor builds the parts, make() connects the switch to the cell, and each layout pass fits
 * the card before placing the switch from its size.
 */
#include "KZSettingSwichCell.h"

#include "SettingCard.h"
#include "ui/Screen.h"

KZSettingSwichCell::KZSettingSwichCell(ui::TableViewCell::Style style, std::optional<std::string> reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  const double w = ui::Screen::main().bounds().width();
  backView_ = SettingCard::make();
  contentView()->addSubview(backView_);
  deviceNameLabel_ = SettingCard::label({20, 0, w / 2, 80}, 16);
  backView_->addSubview(deviceNameLabel_);
  deviceSwitch_ = KZSwitch::make({10, 10, 35, 20});
  deviceSwitch_->inactiveColor = ui::Color::hex("#e6e6e6");
  deviceSwitch_->setOn(false, true);
  contentView()->addSubview(deviceSwitch_);
}

std::shared_ptr<KZSettingSwichCell> KZSettingSwichCell::make(std::optional<std::string> reuseIdentifier) {
  // The target must be a shared_ptr to the cell, which does not exist until make_shared returns,
  // so the constructor cannot connect it. A cell built without make() gets no target from here.
  auto cell = std::make_shared<KZSettingSwichCell>(ui::TableViewCell::Style::Default, std::move(reuseIdentifier));
  // The action goes to the cell, held weakly by the switch.
  cell->deviceSwitch_->addTarget(cell, &KZSettingSwichCell::switchAction, ui::ValueChanged);
  return cell;
}

void KZSettingSwichCell::switchAction(KZSwitch& /*sender*/) {}

void KZSettingSwichCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  backView_->setFrame(SettingCard::frameIn(contentView()->bounds()));
  const ui::Rect card = backView_->frame();
  ui::Point origin = SettingCard::switchOrigin(card.size, deviceSwitch_->frame().size);
  deviceSwitch_->setFrame({origin, deviceSwitch_->frame().size});
}
