#pragma once
// A settings row: a rounded white card with a name and a switch at its right.
#include <memory>
#include <optional>
#include <string>

#include "KZSwitch.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

class KZSettingSwichCell : public ui::TableViewCell {
 public:
  KZSettingSwichCell(ui::TableViewCell::Style style, std::optional<std::string> reuseIdentifier);
  static std::shared_ptr<KZSettingSwichCell> make(std::optional<std::string> reuseIdentifier = std::nullopt);

  std::shared_ptr<ui::View> backView() const { return backView_; }
  std::shared_ptr<ui::Label> deviceNameLabel() const { return deviceNameLabel_; }
  // Declared for callers; the cell never makes it.
  std::shared_ptr<ui::Label> deviceInfoLabel;
  std::shared_ptr<KZSwitch> deviceSwitch() const { return deviceSwitch_; }

  // The switch's value-changed action: nothing.
  void switchAction(KZSwitch& sender);
  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::View> backView_;
  std::shared_ptr<ui::Label> deviceNameLabel_;
  std::shared_ptr<KZSwitch> deviceSwitch_;
};
