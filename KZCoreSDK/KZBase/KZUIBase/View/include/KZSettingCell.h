#pragma once
// A settings row: a rounded white card with a left and a right text. A switch that a caller
// assigns to deviceSwitch is placed at the card's right as in KZSettingSwichCell.
#include <memory>
#include <optional>
#include <string>

#include "KZSwitch.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

class KZSettingCell : public ui::TableViewCell {
 public:
  KZSettingCell(ui::TableViewCell::Style style, std::optional<std::string> reuseIdentifier);
  static std::shared_ptr<KZSettingCell> make(std::optional<std::string> reuseIdentifier = std::nullopt);

  std::shared_ptr<ui::View> backView() const { return backView_; }
  std::shared_ptr<ui::Label> leftLabel() const { return leftLabel_; }
  std::shared_ptr<ui::Label> rightLabel() const { return rightLabel_; }
  // Declared for callers; the cell never makes them.
  std::shared_ptr<ui::Label> deviceNameLabel;
  std::shared_ptr<KZSwitch> deviceSwitch;

  void layoutSubviews() override;

 private:
  void setupSubviews();
  std::shared_ptr<ui::View> backView_;
  std::shared_ptr<ui::Label> leftLabel_;
  std::shared_ptr<ui::Label> rightLabel_;
};
