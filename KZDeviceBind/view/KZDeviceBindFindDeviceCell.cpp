/*
 * Shows one found device and passes a press of its button to the delegate. The constructor builds
 * the subviews, then the owner fills the row through separate setters for the entry, picture and
 * name. The entry stored by setDeviceDic() is what the delegate later receives.
 */
#include "KZDeviceBindFindDeviceCell.h"

#include "KZDeviceBindUI.h"
#include "model/KZDeviceBindInfoModel.h"
#include "ui/Screen.h"
#include "ui/TextLayout.h"

using kzbind::D;

KZDeviceBindFindDeviceCell::KZDeviceBindFindDeviceCell(ui::TableViewCell::Style style,
                                                       std::optional<std::string> reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  setSelectionStyle(ui::TableViewCell::SelectionStyle::None);
  setupSubviews();
}

void KZDeviceBindFindDeviceCell::setupSubviews() {
  if (button_) return;  // built once
  const double W = ui::Screen::main().bounds().size.width;
  button_ = ui::Button::make({W - D(12) - D(80), (D(60) - D(25)) / 2, D(80), D(25)});
  button_->setBackgroundColor(ui::Color::hex("#00c27f"));
  button_->setTitleColor(ui::Color::hex("FFFFFF"));
  button_->titleLabel()->setFont(kzbind::regularFont(12));
  // The action holds a bare `this`, so the button must not be used after its cell is gone.
  button_->addAction([this](ui::Control&, ui::ControlEvent) { btnClick(); }, ui::TouchUpInside);
  addSubview(button_);

  imgView_ = ui::ImageView::make({D(12), D(12), D(36), D(36)});
  imgView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  addSubview(imgView_);

  label_ = ui::RichLabel::make();
  addSubview(label_);
}

void KZDeviceBindFindDeviceCell::setDeviceDic(nlohmann::json deviceDic,
                                              const std::shared_ptr<KZDeviceBindInfoModel>& model) {
  deviceDic_ = std::move(deviceDic);
  setupSubviews();
  // The title comes from `model` alone, not from the "model" key of the entry. No model or a free
  // device gives "添加"; isBind 1 gives "打开" with isAdmin 1 and "已被他人绑定" otherwise.
  const char* title = !model || !model->bound() ? "添加" : model->boundByMe() ? "打开" : "已被他人绑定";
  button_->setTitle(std::string(title));
}

void KZDeviceBindFindDeviceCell::setImageURL(const std::optional<std::string>& url) {
  kzbind::setRemoteImage(imgView_, url, kzbind::onePointImage(ui::Color::lightGray()));
}

void KZDeviceBindFindDeviceCell::setName(const std::string& name) {
  const double W = ui::Screen::main().bounds().size.width;
  const ui::Font font = kzbind::regularFont(12);
  ui::TextContainer container = kzbind::lineModifiedContainer(font);
  // Keeps the name clear of the button. If D left numbers unscaled and W were 375, the limit would
  // be 217: the name runs from 60 to at most 277, and the button starts at 283.
  container.setSize({W - D(48) - D(6) - D(24) - D(80), ui::TextContainer::kUnbounded});
  container.setMaximumNumberOfRows(2);
  container.setTruncationType(ui::TextTruncationType::End);
  auto sized = kzbind::sizedLabel(name, font, ui::Color::hex("000000"), container);
  const ui::Size size = sized->frame().size;
  label_->setTextLayout(sized->textLayout());
  // Placed from the picture's frame, so setupSubviews() must have run before.
  label_->setFrame({imgView_->frame().maxX() + D(12), (D(60) - size.height) / 2, size.width, size.height});
}

void KZDeviceBindFindDeviceCell::btnClick() {
  auto delegate = delegate_.lock();
  // The delegate is held weakly; once it is gone, or if it declines the operation, the press does
  // nothing.
  if (delegate && delegate->answers(KZDeviceBindFindDeviceCellDelegate::Op::DidClickBindDevice))
    delegate->deviceCell(*this, deviceDic_);
}
