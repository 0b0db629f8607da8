#pragma once
// The home screen: a two-section table (the weather cell; the scene header above the user's
// devices, or a placeholder row when there is none) under the home screen's own top bar.
//
// It loads the home index, the indoor readings and, once a place is known, the outdoor weather
// from the cloud, then subscribes the user to all devices. Link-status changes of the device
// controller go to the top bar, live snapshots to the matching rows. The place (a location fix or
// a district the user chose) is kept in the user defaults under "kUserDefaults_Location".
//
// Observers are weak: a screen that is gone is neither kept alive nor called by the device
// controller or the notification centre.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZHomeDeviceCell.h"
#include "KZHomeDeviceModel.h"
#include "KZHomeInnerWeatherModel.h"
#include "KZHomeNavFuncView.h"
#include "KZHomeOutWeatherModel.h"
#include "KZHomeSceneHeader.h"
#include "KZHomeSceneModel.h"
#include "KZHomeWeatherCell.h"
#include "PopoverView.h"
#include "platform/NotificationCenter.h"
#include "platform/Promise.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

class KZDeviceController;
class KZDeviceControllerDelegate;
class KZRefreshHeader;

// Notifications the home screen reloads on (the first two come from the binding module).
inline constexpr const char* kNotification_DeviceNameChanged = "kNotification_DeviceNameChanged";
inline constexpr const char* kNotification_DeviceBinded = "kNotification_DeviceBinded";
inline constexpr const char* kNotification_DeviceUnbinded = "kNotification_DeviceUnbinded";
inline constexpr const char* kNotification_deletSceneSuccess = "kNotification_deletSceneSuccess";
inline constexpr const char* kNotification_UserLoginSuccess = "kNotification_UserLoginSuccess";
inline constexpr const char* kNotification_UserLogout = "kNotification_UserLogout";
// The stored place: {"city", "longitude", "latitude"[, "adcode"]}.
inline constexpr const char* kUserDefaults_Location = "kUserDefaults_Location";

class KZHomeVC : public ui::ViewController,
                 public ui::TableViewDataSource,
                 public ui::TableViewDelegate,
                 public KZHomeNavFuncViewDelegate,
                 public KZHomeWeatherCellDelegate,
                 public KZHomeSceneHeaderDelegate,
                 public KZHomeDeviceCellDelegate,
                 public PopoverViewDelegate {
 public:
  using Devices = std::optional<std::vector<std::shared_ptr<KZHomeDeviceModel>>>;
  using Scenes = std::optional<std::vector<std::shared_ptr<KZHomeSceneModel>>>;

  static constexpr const char* kCellHomeWeather = "kCell_HomeWeather";
  static constexpr const char* kCellHomeDevice = "kCell_HomeDevice";
  static constexpr const char* kCellNoDevice = "kCell_NoDevice";
  static constexpr const char* kWelcomeText = "测试欢迎语！";
  // Design points.
  static constexpr double kWeatherRowHeight = 186;
  static constexpr double kDeviceRowHeight = 60;
  static constexpr double kDoubleLineRowHeight = 112;
  static constexpr double kNoDeviceRowHeight = 150;
  static constexpr double kSceneHeaderHeight = 159;
  static constexpr double kTopBarHeight = 44;  // points

  KZHomeVC();
  ~KZHomeVC() override;

  // ---- life cycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  // ---- data
  void refreshData();
  platform::Promise loadIndex();
  platform::Promise loadWeatherInner();
  platform::Promise loadOutWeather();
  nlohmann::json indexParams() const;
  void handleIndexDataWithDict(const nlohmann::json& reply);
  void handleInnerWeatherWithDict(const nlohmann::json& reply);
  void subscribeAll();
  void getLocation();
  void logout();

  // ---- table
  int64_t numberOfSections(ui::TableView& tableView) override;
  int64_t numberOfRowsInSection(ui::TableView& tableView, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;
  std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& tableView, int64_t section) override;
  std::optional<double> heightForRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;
  std::optional<double> heightForHeaderInSection(ui::TableView& tableView, int64_t section) override;
  void didSelectRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;

  // ---- scrolling: the top bar follows the table, which comes to rest at the top or below the weather
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool decelerate) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;
  void setupNavBar();
  void checkScrollViewContentOffset();
  void checkRefreshStyle();

  // ---- device controller
  void deviceControllerStatusChanged(int64_t status, int64_t event);
  void deviceControllerReceiveMsg(const nlohmann::json& message, int64_t topic);

  // ---- taps of the views
  void navFuncViewDidClickMsgBtn(const std::shared_ptr<ui::View>& msgBtn) override;
  void navFuncViewDidClickAddBtn(const std::shared_ptr<ui::View>& addBtn) override;
  void navFuncViewDidClickHomeChoose(const std::shared_ptr<ui::View>& homeCon) override;
  void homeWeatherCellDidClickLocation(const std::shared_ptr<ui::View>& sender) override;
  void homeWeatherCellDidClickBuyBtn(const std::shared_ptr<ui::View>& sender) override;
  void sceneHeaderDidClickSceneWithTag(int64_t tag) override;
  void sceneHeaderDidClickGroupWithTag(int64_t tag) override;
  void deviceCellDidClickSwitchWithTag(KZHomeDeviceCell& cell, int64_t tag) override;
  void deviceCellDidClickDoubleLine(KZHomeDeviceCell& cell) override;
  void deviceCellDidLongPressed(KZHomeDeviceCell& cell) override;
  void popoverViewWillHide(PopoverView& popover) override;

  // ---- state, for the screen's own parts and tests
  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<KZHomeNavFuncView>& navFuncView() const { return navFuncView_; }
  const std::shared_ptr<KZHomeSceneHeader>& sceneHeader() const { return sceneHeader_; }
  const std::shared_ptr<KZRefreshHeader>& refreshHeader() const { return refreshHeader_; }
  const std::optional<std::vector<std::string>>& homes() const { return homes_; }
  const std::shared_ptr<KZHomeInnerWeatherModel>& innerWeather() const { return innerWeather_; }
  const std::shared_ptr<KZHomeOutWeatherModel>& outWeather() const { return outWeather_; }
  const Devices& devices() const { return devices_; }
  const Scenes& scenes() const { return scenes_; }
  const std::optional<nlohmann::json>& longitude() const { return longitude_; }
  const std::optional<nlohmann::json>& latitude() const { return latitude_; }
  const std::optional<std::string>& cityName() const { return cityName_; }
  const std::optional<std::string>& adcode() const { return adcode_; }

 private:
  std::shared_ptr<KZHomeVC> self();
  std::weak_ptr<KZHomeVC> weakSelf();
  KZDeviceController& deviceController();
  void setupSubviews();
  void readStoredPlace();
  void observeNotifications();
  void placeChanged(std::optional<nlohmann::json> latitude, std::optional<nlohmann::json> longitude,
                    std::optional<std::string> name, std::optional<std::string> adcode);
  nlohmann::json placeParams(const char* codeKey) const;
  // The row showing the device now, when it is a device row on screen.
  std::shared_ptr<KZHomeDeviceCell> visibleCellOfDevice(size_t index);
  std::optional<size_t> indexOfDevice(const std::optional<std::string>& deviceId) const;
  std::optional<size_t> deviceIndexOfCell(KZHomeDeviceCell& cell);
  void showNotice(const std::string& text);
  void setStatusBarLight(bool light);

  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<KZHomeNavFuncView> navFuncView_;
  std::optional<std::vector<std::string>> homes_ = std::vector<std::string>{};
  std::shared_ptr<KZHomeInnerWeatherModel> innerWeather_;
  std::shared_ptr<KZHomeOutWeatherModel> outWeather_;
  Devices devices_;
  Scenes scenes_;
  std::optional<nlohmann::json> longitude_;
  std::optional<nlohmann::json> latitude_;
  std::optional<std::string> cityName_;
  std::optional<std::string> adcode_;
  std::shared_ptr<KZHomeSceneHeader> sceneHeader_;

  std::shared_ptr<KZRefreshHeader> refreshHeader_;
  KZDeviceController* controller_ = nullptr;
  std::shared_ptr<KZDeviceControllerDelegate> observer_;  // forwards to a weak reference of this screen
  std::vector<platform::ObserverToken> notificationTokens_;
};
