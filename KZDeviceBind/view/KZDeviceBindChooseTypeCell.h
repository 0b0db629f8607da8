#pragma once
// The row of both catalogue lists: a category (its name) or a product (its picture and name),
// 60 design points high, with a disclosure indicator and a separator line at its foot.
#include <memory>
#include <variant>

#include "KZDeviceBindProductModel.h"
#include "KZDeviceBindProductSubModel.h"
#include "ui/ImageView.h"
#include "ui/RichLabel.h"
#include "ui/TableViewCell.h"

using KZDeviceBindCatalogueRecord =
    std::variant<std::shared_ptr<KZDeviceBindProductModel>, std::shared_ptr<KZDeviceBindProductSubModel>>;

class KZDeviceBindChooseTypeCell : public ui::TableViewCell {
 public:
  KZDeviceBindChooseTypeCell(Style style, const std::string& reuseIdentifier);

  // Stores the record and lays the row out for its kind.
  void setProductModel(KZDeviceBindCatalogueRecord record);
  const KZDeviceBindCatalogueRecord& productModel() const { return productModel_; }

  std::shared_ptr<ui::ImageView> iconImage() const { return iconImage_; }
  std::shared_ptr<ui::RichLabel> nameLabel() const { return nameLabel_; }

 private:
  void setupMainTypeSubviews(const KZDeviceBindProductModel& category);
  void setupSubTypeSubviews(const KZDeviceBindProductSubModel& product);
  // Creates the name label and the separator on first use and lays the name out from `x`.
  void layOutName(const std::string& name, double x);

  KZDeviceBindCatalogueRecord productModel_;
  std::shared_ptr<ui::ImageView> iconImage_;
  std::shared_ptr<ui::RichLabel> nameLabel_;
  std::shared_ptr<ui::View> separator_;
};
