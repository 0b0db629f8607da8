#pragma once
// A row of the ZigBee search: a device the gateway reported, with its picture, its name and a
// button that says what can be done with it ("添加", "打开" or "已被他人绑定").
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/RichLabel.h"
#include "ui/TableViewCell.h"

class KZDeviceBindFindDeviceCell;
class KZDeviceBindInfoModel;

class KZDeviceBindFindDeviceCellDelegate {
 public:
  enum class Op { DidClickBindDevice };
  virtual ~KZDeviceBindFindDeviceCellDelegate() = default;
  virtual bool answers(Op) const { return true; }
  virtual void deviceCell(KZDeviceBindFindDeviceCell& cell, const nlohmann::json& deviceDic) = 0;
};

class KZDeviceBindFindDeviceCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "kCell_KZDeviceBindFindDeviceCell";

  KZDeviceBindFindDeviceCell(ui::TableViewCell::Style style, std::optional<std::string> reuseIdentifier);

  // The row entry: the reported device's keys, and "model" with its binding information.
  const nlohmann::json& deviceDic() const { return deviceDic_; }
  void setDeviceDic(nlohmann::json deviceDic, const std::shared_ptr<KZDeviceBindInfoModel>& model);
  void setImageURL(const std::optional<std::string>& url);
  void setName(const std::string& name);
  void setDelegate(std::weak_ptr<KZDeviceBindFindDeviceCellDelegate> delegate) { delegate_ = std::move(delegate); }
  void btnClick();

  const std::shared_ptr<ui::ImageView>& imgView() const { return imgView_; }
  const std::shared_ptr<ui::RichLabel>& label() const { return label_; }
  const std::shared_ptr<ui::Button>& button() const { return button_; }

 private:
  void setupSubviews();

  nlohmann::json deviceDic_;
  std::weak_ptr<KZDeviceBindFindDeviceCellDelegate> delegate_;
  std::shared_ptr<ui::ImageView> imgView_;
  std::shared_ptr<ui::RichLabel> label_;
  std::shared_ptr<ui::Button> button_;
};
