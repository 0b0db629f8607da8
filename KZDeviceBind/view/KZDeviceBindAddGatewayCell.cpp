/*
 * Shows one gateway name, centred vertically in the row. The label does not exist until
 * setGwName() first runs; later calls reuse it, so a recycled row gains no second label.
 */
#include "KZDeviceBindAddGatewayCell.h"

#include "KZDeviceBindUI.h"

KZDeviceBindAddGatewayCell::KZDeviceBindAddGatewayCell(Style style, const std::string& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier) {}

void KZDeviceBindAddGatewayCell::setGwName(std::optional<std::string> name) {
  gwName_ = std::move(name);
  if (!nameLabel_) {
    setSelectionStyle(SelectionStyle::None);
    nameLabel_ = ui::RichLabel::make();
    addSubview(nameLabel_);
    setBackgroundColor(ui::Color::hex("FFFFFF"));
  }
  // This label only measures the text; its size and layout pass to the kept one.
  auto fitted = kzbind::sizedLabel(gwName_.value_or(""), kzbind::regularFont(14), ui::Color::hex("000000"),
                                   ui::TextContainer::unbounded());
  const ui::Size size = fitted->frame().size;
  nameLabel_->setFrame(ui::Rect{kzbind::D(12), (kzbind::D(45) - size.height) / 2, size.width, size.height});
  nameLabel_->setTextLayout(fitted->textLayout());
}
