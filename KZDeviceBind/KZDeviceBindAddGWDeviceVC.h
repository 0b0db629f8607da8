#pragma once
// The add-device screen: the product's help card, and below it the Wi-Fi card (network name,
// password with a show/hide eye, "下一步") or, for a ZigBee sub-device, the start button of the
// search through the chosen gateway. "下一步" checks the input and pushes the access-point join
// screen or the discovery screen. Leaving or covering the screen ends every device finding.
#include <memory>
#include <optional>
#include <string>

#include "KZDeviceBindGatewayModel.h"
#include "KZDeviceBindProductDetailModel.h"
#include "KZDeviceBindProductSubModel.h"
#include "platform/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

class KZDeviceBindZigbeeSearch;

class KZDeviceBindAddGWDeviceVC : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public ui::TextFieldDelegate {
 public:
  // The three roads the product decides.
  enum class Path { ZigbeeSubDevice, Gateway, WifiDevice };

  KZDeviceBindAddGWDeviceVC(std::shared_ptr<KZDeviceBindProductSubModel> product,
                            std::shared_ptr<KZDeviceBindGatewayModel> gateway);
  ~KZDeviceBindAddGWDeviceVC() override;

  Path path() const;
  const std::shared_ptr<KZDeviceBindProductSubModel>& productSublistMode() const { return productSublistMode_; }
  const std::shared_ptr<KZDeviceBindGatewayModel>& gatewayModel() const { return gatewayModel_; }
  const std::shared_ptr<KZDeviceBindProductDetailModel>& productDetialModel() const { return productDetialModel_; }
  const std::optional<std::string>& wifiName() const { return wifiName_; }
  bool passwordVisible() const { return passwordVisible_; }

  std::shared_ptr<ui::TableView> tableView() const { return tableView_; }
  std::shared_ptr<ui::Button> startFindGWBtn() const { return startFindGWBtn_; }
  // The ZigBee search, once the start button was tapped.
  const std::shared_ptr<KZDeviceBindZigbeeSearch>& zigbeeSearch() const { return search_; }
  // The card's views of the last build (the card is rebuilt on every reload).
  std::shared_ptr<ui::TextField> passWordFidld() const { return passWordFidld_.lock(); }
  std::shared_ptr<ui::Button> passwordVisibleBtn() const { return passwordVisibleBtn_.lock(); }
  std::shared_ptr<ui::ImageView> passwordVisibleBtnImageView() const { return passwordVisibleBtnImageView_.lock(); }

  // The swipe back is refused: a search may run.
  std::optional<bool> shouldPanPop() const override { return false; }

  // Table.
  int64_t numberOfRowsInSection(ui::TableView& tableView, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;
  std::optional<double> heightForRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;
  std::optional<double> heightForHeaderInSection(ui::TableView& tableView, int64_t section) override;
  std::optional<double> heightForFooterInSection(ui::TableView& tableView, int64_t section) override;
  std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& tableView, int64_t section) override;
  std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView& tableView, int64_t section) override;

  // The password field gives up the keyboard on return.
  bool textFieldShouldReturn(ui::TextField& field) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

 private:
  void buildTableAndStartButton();
  void fetchHelp();
  // Reads the phone's network name; a change is stored and the cards are built again.
  void updateWifiName();
  std::shared_ptr<ui::View> makeWifiCard();
  void togglePasswordVisible();
  void nextStep();
  void nextWifiDevice();
  void nextGateway();
  // Pushes the access-point join screen or the discovery screen.
  void pushNextScreen(bool softAp);
  void notice(const std::string& text);

  // The ZigBee search through the gateway, with its ring and found-device rows.
  void startSearch();
  void endSearch();
  int64_t searchRowCount() const;
  std::shared_ptr<ui::TableViewCell> searchCell(ui::TableView& table, ui::IndexPath indexPath);
  bool searchHoldsRing() const;

  std::shared_ptr<KZDeviceBindProductSubModel> productSublistMode_;
  std::shared_ptr<KZDeviceBindGatewayModel> gatewayModel_;
  std::shared_ptr<KZDeviceBindProductDetailModel> productDetialModel_;
  std::optional<std::string> productId_;
  std::optional<std::string> xConfigKey_;
  std::optional<std::string> intro_;
  std::optional<std::string> wifiName_;
  bool passwordVisible_ = false;
  // What the user typed since the card was last built; a rebuild keeps it.
  std::optional<std::string> typedPassword_;

  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<ui::Button> startFindGWBtn_;
  std::weak_ptr<ui::TextField> passWordFidld_;
  std::weak_ptr<ui::Button> passwordVisibleBtn_;
  std::weak_ptr<ui::ImageView> passwordVisibleBtnImageView_;
  std::shared_ptr<KZDeviceBindZigbeeSearch> search_;
  platform::NotificationCenter::Token becomeActiveToken_{};
  platform::NotificationCenter::Token textChangeToken_{};
};
