/*
 * Lays out one catalogue row for either kind of record. setProductModel() picks the layout from
 * the variant's current alternative, and both layouts end in layOutName(), which differs between
 * them only in where the name starts. Subviews are created on first need and kept, so a reused row
 * can change from product to category and back.
 */
#include "KZDeviceBindChooseTypeCell.h"

#include "KZDeviceBindUI.h"

namespace {
constexpr double kRowHeight = 60;  // design points
}

KZDeviceBindChooseTypeCell::KZDeviceBindChooseTypeCell(Style style, const std::string& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier) {
  setAccessoryType(AccessoryType::DisclosureIndicator);
  setSelectionStyle(SelectionStyle::None);
}

void KZDeviceBindChooseTypeCell::setProductModel(KZDeviceBindCatalogueRecord record) {
  productModel_ = std::move(record);
  // The pointer inside either alternative may be null; the record is then stored, but the subviews
  // keep what they showed.
  if (auto* category = std::get_if<std::shared_ptr<KZDeviceBindProductModel>>(&productModel_)) {
    if (*category) setupMainTypeSubviews(**category);
  } else if (auto& product = std::get<std::shared_ptr<KZDeviceBindProductSubModel>>(productModel_)) {
    setupSubTypeSubviews(*product);
  }
}

void KZDeviceBindChooseTypeCell::setupMainTypeSubviews(const KZDeviceBindProductModel& category) {
  // A category has no picture: one left from a product shown earlier goes.
  if (iconImage_) {
    iconImage_->removeFromSuperview();
    iconImage_.reset();
  }
  layOutName(category.categoryName.value_or(""), kzbind::D(20));
}

void KZDeviceBindChooseTypeCell::setupSubTypeSubviews(const KZDeviceBindProductSubModel& product) {
  if (!iconImage_) {
    const double side = kzbind::D(35);
    iconImage_ = ui::ImageView::make(ui::Rect{kzbind::D(20), (kzbind::D(kRowHeight) - side) / 2, side, side});
    iconImage_->setContentMode(ui::ContentMode::ScaleAspectFit);
    addSubview(iconImage_);
  }
  // The white one-point image is the placeholder passed along with the picture's URL.
  kzbind::setRemoteImage(iconImage_, product.productImage, kzbind::onePointImage(ui::Color::hex("FFFFFF")));
  // The name starts at 20 + 35 + 12 = 67 design points, against 20 for a category.
  layOutName(product.productName.value_or(""), iconImage_->frame().maxX() + kzbind::D(12));
}

void KZDeviceBindChooseTypeCell::layOutName(const std::string& name, double x) {
  // The separator is created together with the label, so this one test covers both.
  if (!nameLabel_) {
    nameLabel_ = ui::RichLabel::make();
    addSubview(nameLabel_);
    separator_ = ui::View::make();
    separator_->setBackgroundColor(ui::Color::hex("E8E8E8"));
    addSubview(separator_);
  }
  const double rowHeight = kzbind::D(kRowHeight);
  auto fitted =
      kzbind::sizedLabel(name, kzbind::regularFont(14), ui::Color::hex("000000"), ui::TextContainer::unbounded());
  const ui::Size size = fitted->frame().size;
  nameLabel_->setFrame(ui::Rect{x, (rowHeight - size.height) / 2, size.width, size.height});
  nameLabel_->setTextLayout(fitted->textLayout());
  // The line is 1 point thick, unscaled, and its length comes from the row's width at this call.
  separator_->setFrame(ui::Rect{kzbind::D(15), rowHeight - 1, frame().size.width - kzbind::D(15), 1});
}
