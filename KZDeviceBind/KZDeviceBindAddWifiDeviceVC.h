#pragma once
// The discovery screen of the Wi-Fi road. On appearing it starts the device controller's Wi-Fi
// finding (over the device's access point first on that road, then the LAN scan and the cloud
// poll), shows the progress as four step rows, limits the search with a 90-second ring and
// watches which network the phone is on. A found device is checked ("device/getBindInfo"),
// bound ("device/bind") and handed to the rename screen; every failure ends in a notice or an
// alert and a jump back, four of them with a report to the cloud ("device/bind/error").
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KZDeviceController.h"
#include "platform/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/RichLabel.h"
#include "ui/TableViewCell.h"
#include "ui/ViewController.h"

class KZDeviceBindInfoModel;
class WQCountDownView;

inline constexpr const char* kNotification_DeviceBinded = "kNotification_DeviceBinded";

class KZDeviceBindAddWifiDeviceVC : public ui::ViewController, public KZFindDeviceDelegate {
 public:
  // The search is limited to this many seconds.
  static constexpr int64_t kSearchSeconds = 90;

  KZDeviceBindAddWifiDeviceVC(std::optional<std::string> wifiName, std::optional<std::string> pwdStr,
                              std::optional<std::string> configKey, std::optional<std::string> productId,
                              std::optional<std::string> deviceImage, std::optional<std::string> deviceName,
                              bool isSoftAp);
  ~KZDeviceBindAddWifiDeviceVC() override;

  std::optional<bool> shouldPanPop() const override { return false; }

  // KZFindDeviceDelegate
  void findDeviceStatusChanged(int64_t status) override;
  void findDevice(const std::optional<nlohmann::json>& device, const std::optional<platform::Error>& error) override;

  void didClickCancel(ui::Button& sender);
  // Failure report to the cloud: 0 ring expired, 1 binding information failed, 2 binding
  // failed, 3 the user gave up.
  void reportFindDeviceFailWithType(int type);
  // Every way out but the rename screen: back past this screen and the one beneath it.
  void popBack();
  void endTimer();
  void networkStatusChange();

  int64_t findDeviceStatus() const { return findDeviceStatus_; }
  const std::vector<std::shared_ptr<ui::TableViewCell>>& checkCells() const { return checkCells_; }
  bool stepDone(size_t row) const;  // row 0...3
  const std::shared_ptr<ui::View>& warnView() const { return warnView_; }
  const std::shared_ptr<WQCountDownView>& countDownView() const { return countDownView_; }
  const std::shared_ptr<ui::Button>& cancelBtn() const { return cancelBtn_; }
  const std::optional<std::string>& mac() const { return mac_; }
  static bool isWatchingNetwork();  // the 1-second network timer runs

 protected:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

 private:
  void setupSubviews();
  void layoutElements();
  void startTimer();
  void setTimerView();
  void startNetworkListenTimer();
  void reloadCellStatus();
  void ringExpired();
  void receiveDeviceEventWithDict(const nlohmann::json& device);
  void decide(const nlohmann::json& device, const std::shared_ptr<KZDeviceBindInfoModel>& record);
  void bindDevice(const std::string& deviceId, const std::string& discoverWay,
                  const std::shared_ptr<KZDeviceBindInfoModel>& record);
  void alert(const std::string& message);  // "提示" with one "确定" that goes back
  std::string discoverTime() const;

  std::string wifiName_, pwdStr_, configKey_, productId_;
  std::optional<std::string> deviceImage_, deviceName_;
  bool isSoftAp_;
  std::optional<std::string> initialWifiName_;
  double startTime_ = 0;
  std::optional<std::string> deviceId_, discoverWay_, mac_;
  int64_t findDeviceStatus_ = 0;
  std::vector<std::shared_ptr<ui::TableViewCell>> checkCells_;
  std::shared_ptr<ui::View> warnView_;
  std::shared_ptr<ui::RichLabel> warnLabel_;
  std::shared_ptr<WQCountDownView> countDownView_;
  std::shared_ptr<ui::Button> cancelBtn_;
  // The hairlines along the top of the cancel bar and the warning bar: kept here, since the
  // button's first subview is its title label.
  std::shared_ptr<ui::View> cancelLine_, warnLine_;
  std::vector<platform::ObserverToken> observations_;
};
