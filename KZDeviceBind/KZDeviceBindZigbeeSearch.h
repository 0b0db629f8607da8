#pragma once
// The ZigBee search of the add-device screen: after "设备已进入配网状态" it asks the chosen
// gateway to add a sub-device of the product, counts 90 s down on a ring and waits. A reported
// device that is free is bound at once and named on the rename screen; one already bound is
// listed in a row whose button says whose it is. An error or the end of the ring closes the
// screen. The add-device screen owns it and hands it its table's rows.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZDeviceBindFindDeviceCell.h"
#include "KZDeviceController.h"
#include "model/KZDeviceBindGatewayModel.h"
#include "model/KZDeviceBindInfoModel.h"
#include "model/KZDeviceBindProductSubModel.h"
#include "ui/Button.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

class WQCountDownView;

class KZDeviceBindZigbeeSearch : public KZFindDeviceDelegate,
                                 public KZDeviceBindFindDeviceCellDelegate,
                                 public std::enable_shared_from_this<KZDeviceBindZigbeeSearch> {
 public:
  static constexpr int64_t kSearchSeconds = 90;

  // What the search needs of the screen that owns it.
  struct Screen {
    std::weak_ptr<ui::ViewController> controller;
    std::function<std::shared_ptr<ui::TableView>()> tableView;
    std::function<std::shared_ptr<ui::Button>()> startButton;
    std::function<std::optional<std::string>()> helpImage;  // the product help's picture
  };
  // A row: the reported device as it came, and its binding information.
  struct Entry {
    nlohmann::json device;
    std::shared_ptr<KZDeviceBindInfoModel> model;
  };

  // For a screen with tableView() and startFindGWBtn() accessors.
  template <class ScreenClass>
  static std::shared_ptr<KZDeviceBindZigbeeSearch> make(std::weak_ptr<ScreenClass> screen,
                                                        std::shared_ptr<KZDeviceBindProductSubModel> product,
                                                        std::shared_ptr<KZDeviceBindGatewayModel> gateway,
                                                        std::function<std::optional<std::string>()> helpImage) {
    Screen s;
    s.controller = screen;
    s.tableView = [screen]() -> std::shared_ptr<ui::TableView> {
      auto strong = screen.lock();
      return strong ? strong->tableView() : nullptr;
    };
    s.startButton = [screen]() -> std::shared_ptr<ui::Button> {
      auto strong = screen.lock();
      return strong ? strong->startFindGWBtn() : nullptr;
    };
    s.helpImage = std::move(helpImage);
    return std::make_shared<KZDeviceBindZigbeeSearch>(std::move(s), std::move(product), std::move(gateway));
  }
  KZDeviceBindZigbeeSearch(Screen screen, std::shared_ptr<KZDeviceBindProductSubModel> product,
                           std::shared_ptr<KZDeviceBindGatewayModel> gateway);
  ~KZDeviceBindZigbeeSearch() override;

  // The start button's tap.
  void startTimer();
  void setTimerView();
  void ZigBeeNextAction();
  // Ends the device controller's search and drops the ring (nothing without a ring).
  void endTimer();
  bool holdsRing() const { return countDownView_ != nullptr; }

  // The screen's table: one row per listed device, 60 design points high.
  int64_t rowCount() const { return static_cast<int64_t>(bindedDevices_.size()); }
  std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, int64_t row);

  // KZFindDeviceDelegate: the gateway's report or an error.
  bool answers(KZFindDeviceDelegate::Op op) const override { return op == KZFindDeviceDelegate::Op::FindDevice; }
  void findDevice(const std::optional<nlohmann::json>& device, const std::optional<platform::Error>& error) override;
  // KZDeviceBindFindDeviceCellDelegate: the row button.
  void deviceCell(KZDeviceBindFindDeviceCell& cell, const nlohmann::json& deviceDic) override;

  void fetchDeviceBindInfoWithDeviceDict(const nlohmann::json& device,
                                         const std::function<void(std::shared_ptr<KZDeviceBindInfoModel>)>& callBack);
  void fetchDeviceNameWithDeviceId(const std::string& deviceId,
                                   const std::function<void(std::optional<std::string>)>& callBack);
  // Binds the device with this id (a device id, despite the name).
  void bindDeviceProductId(const std::string& deviceId);
  void popSelf();

  const std::shared_ptr<WQCountDownView>& countDownView() const { return countDownView_; }
  const std::vector<Entry>& bindedDevices() const { return bindedDevices_; }

 private:
  void ringExpired();
  std::shared_ptr<ui::View> noticeView() const;
  void reloadTable() const;

  Screen screen_;
  std::shared_ptr<KZDeviceBindProductSubModel> product_;
  std::shared_ptr<KZDeviceBindGatewayModel> gateway_;
  std::shared_ptr<WQCountDownView> countDownView_;
  std::vector<Entry> bindedDevices_;
};
