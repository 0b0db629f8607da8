#pragma once
// The step rows of the discovery screen are the kit's shared step cell. Until that cell is in
// the kit, a plain stand-in with the same operations takes its place.
#if __has_include("KZSDKCheckCell.h")
#include "KZSDKCheckCell.h"
using KZDeviceBindStepCell = KZSDKCheckCell;
#else
#include <memory>
#include <optional>
#include <string>

#include "ui/Label.h"
#include "ui/TableViewCell.h"

class KZDeviceBindStepCell : public ui::TableViewCell {
 public:
  static std::shared_ptr<KZDeviceBindStepCell> make(std::optional<std::string> reuseIdentifier = std::nullopt) {
    auto cell = std::make_shared<KZDeviceBindStepCell>(ui::TableViewCell::Style::Default, std::move(reuseIdentifier));
    cell->title_ = ui::Label::make({15, 0, 250, 45});
    cell->mark_ = ui::Label::make({0, 0, 30, 45});
    cell->mark_->setAutoresizingMask(ui::FlexibleLeftMargin);
    cell->contentView()->addSubview(cell->title_);
    cell->contentView()->addSubview(cell->mark_);
    return cell;
  }
  using ui::TableViewCell::TableViewCell;
  void setNowTitle(std::optional<std::string> title) { title_->setText(title.value_or("   ")); }
  bool checked() const { return checked_; }
  void setChecked(bool checked) {
    checked_ = checked;
    mark_->setText(std::string(checked ? "✓" : "…"));
  }
  void layoutSubviews() override {
    ui::TableViewCell::layoutSubviews();
    mark_->setFrame({bounds().size.width - 40, 0, 30, bounds().size.height});
  }

 private:
  bool checked_ = false;
  std::shared_ptr<ui::Label> title_, mark_;
};
#endif
