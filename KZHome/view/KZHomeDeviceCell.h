#pragma once
// A device row of the home table: status dot, product picture in a ring, the device's name and
// its quick-control switches (one at the right, or a grid with captions in an expanded row). The
// row shows what its record says; a switch tap only goes to the delegate.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KZHomeDeviceModel.h"
#include "ui/TableViewCell.h"

class KZSwitch;
namespace ui {
class Button;
class ImageView;
class RichLabel;
}  // namespace ui

class KZHomeDeviceCell;

class KZHomeDeviceCellDelegate {
 public:
  enum class Op { DidClickSwitch, DidClickDoubleLine, DidLongPress };
  virtual ~KZHomeDeviceCellDelegate() = default;
  virtual bool answers(Op) const { return true; }
  virtual void deviceCellDidClickSwitchWithTag(KZHomeDeviceCell& cell, int64_t tag) = 0;
  virtual void deviceCellDidClickDoubleLine(KZHomeDeviceCell& cell) = 0;
  // May come more than once per press (each state change of the recogniser).
  virtual void deviceCellDidLongPressed(KZHomeDeviceCell& cell) = 0;
};

class KZHomeDeviceCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "kCell_HomeDevice";
  // Design points.
  static constexpr double kHeight = 60;
  static constexpr double kDoubleLineHeight = 112;
  static constexpr double kNameWidth = 205;

  static std::shared_ptr<KZHomeDeviceCell> make(std::optional<std::string> reuseIdentifier = kReuseIdentifier);
  explicit KZHomeDeviceCell(std::optional<std::string> reuseIdentifier = kReuseIdentifier);

  // Stores the record (decoding its snapshot text when it has no decoded state) and redraws the row.
  void setDeviceModel(std::shared_ptr<KZHomeDeviceModel> model);
  const std::shared_ptr<KZHomeDeviceModel>& model() const { return model_; }

  std::shared_ptr<KZHomeDeviceCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KZHomeDeviceCellDelegate> delegate) { delegate_ = std::move(delegate); }

  void switchClick(KZSwitch& sender);
  void switchLineBtnClick();

  const std::vector<std::shared_ptr<KZSwitch>>& switches() const { return switches_; }
  const std::vector<std::shared_ptr<ui::RichLabel>>& switchLabels() const { return switchLabels_; }
  const std::shared_ptr<ui::View>& statusView() const { return statusView_; }
  const std::shared_ptr<ui::ImageView>& iconImage() const { return iconImage_; }
  const std::shared_ptr<ui::RichLabel>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<ui::Button>& switchLineBtn() const { return switchLineBtn_; }
  const std::shared_ptr<ui::View>& sepLine() const { return sepLine_; }

  // The name as shown: whole when it fits in the width, else its first (shown - 3) characters
  // (never fewer than none, never part of a character) followed by "...".
  static std::string shortenedName(const std::string& name, double width);

 private:
  void setupSubviews();
  void refreshSubviews();
  std::shared_ptr<KZSwitch> makeSwitch(int64_t tag);
  std::shared_ptr<KZHomeDeviceCellDelegate> answering(KZHomeDeviceCellDelegate::Op op) const;

  std::shared_ptr<KZHomeDeviceModel> model_;
  std::shared_ptr<ui::View> statusView_;
  std::shared_ptr<ui::ImageView> iconImage_;
  std::shared_ptr<ui::RichLabel> nameLabel_;
  std::vector<std::shared_ptr<KZSwitch>> switches_;
  std::vector<std::shared_ptr<ui::RichLabel>> switchLabels_;
  std::shared_ptr<ui::Button> switchLineBtn_;
  std::shared_ptr<ui::View> sepLine_;
  std::weak_ptr<KZHomeDeviceCellDelegate> delegate_;
};

// The row shown when the user has no device: a picture and "空空如也，去添加设备".
class KZHomeNoDeviceCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "kCell_NoDevice";
  static constexpr double kHeight = 150;  // design points

  static std::shared_ptr<KZHomeNoDeviceCell> make(std::optional<std::string> reuseIdentifier = kReuseIdentifier);
  explicit KZHomeNoDeviceCell(std::optional<std::string> reuseIdentifier = kReuseIdentifier);
};
