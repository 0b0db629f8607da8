#pragma once
// The screen that asks the user to join the device's own access point in the system's Wi-Fi
// settings, and watches the phone's Wi-Fi name. As soon as the phone is on the product's access
// point ("smart-" + product id + checksum), it pushes the discovery screen with what it holds.
#include <memory>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/RichLabel.h"
#include "ui/ViewController.h"

class KZDeviceBindConnectKZWifiVC : public ui::ViewController {
 public:
  KZDeviceBindConnectKZWifiVC(std::optional<std::string> wifiName, std::optional<std::string> pwdStr,
                              std::optional<std::string> configKey, std::optional<std::string> productId,
                              std::optional<std::string> deviceImage, std::optional<std::string> deviceName,
                              bool isSoftAp);
  ~KZDeviceBindConnectKZWifiVC() override;

  // Whether the Wi-Fi name is this product's access point.
  bool checkSSID(const std::optional<std::string>& ssid) const;
  // One check of the phone's Wi-Fi name; after a return to the foreground a miss is told.
  void checkSSIDWithIsFromBackground(bool fromBackground);
  void conformBtnClick(ui::Button& sender);

  // The statics every instance shares (tests read them).
  static bool isChecking();  // the 2-second check timer runs
  static bool pushLock();
  static bool isBackground();

  const std::shared_ptr<ui::RichLabel>& textLabel1() const { return textLabel1_; }
  const std::shared_ptr<ui::RichLabel>& textLabel2() const { return textLabel2_; }
  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<ui::Button>& conformBtn() const { return conformBtn_; }

 protected:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

 private:
  void setupSubviews();
  void layoutElements();
  void didBecomeActive();
  void didEnterBackground();

  std::optional<std::string> wifiName_;
  std::optional<std::string> wifiPwd_;
  std::optional<std::string> configKey_;
  std::optional<std::string> productId_;
  std::optional<std::string> deviceImage_;
  std::optional<std::string> deviceName_;
  bool isSoftAp_;
  std::shared_ptr<ui::RichLabel> textLabel1_;
  std::shared_ptr<ui::RichLabel> textLabel2_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Button> conformBtn_;
  std::vector<platform::ObserverToken> observations_;
};
