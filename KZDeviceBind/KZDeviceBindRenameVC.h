#pragma once
// The last screen of the binding flow: the product picture and a field with the device's name.
// It fills in the name the cloud keeps ("device/detail"); "完   成" sends the new name
// ("device/rename"), announces it and returns to the root screen. There is no way back from it
// other than renaming.
#include <memory>
#include <optional>
#include <string>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

inline constexpr const char* kNotification_DeviceNameChanged = "kNotification_DeviceNameChanged";

class KZDeviceBindRenameVC : public ui::ViewController, public ui::TextFieldDelegate {
 public:
  // A name holds 1 to 36 characters (code points) once its surrounding white space is trimmed.
  static constexpr size_t kMaxNameLength = 36;

  KZDeviceBindRenameVC(std::optional<std::string> deviceId, std::optional<std::string> deviceImage,
                       std::optional<std::string> deviceName);
  ~KZDeviceBindRenameVC() override;

  std::optional<bool> shouldPanPop() const override { return false; }
  bool textFieldShouldReturn(ui::TextField& field) override;
  bool textFieldShouldChangeCharacters(ui::TextField& field, ui::TextFieldRange range,
                                       const std::string& replacement) override;

  void completeBtnClick(ui::Button& sender);

  // The name as it will be sent, or none when the text cannot be a name (empty after trimming,
  // longer than 36 characters, a control character, or no valid UTF-8).
  static std::optional<std::string> validName(const std::optional<std::string>& text);

  const std::optional<std::string>& deviceId() const { return deviceId_; }
  const std::shared_ptr<ui::TextField>& nameInputField() const { return nameInputField_; }
  const std::shared_ptr<ui::Button>& completeBtn() const { return completeBtn_; }
  const std::shared_ptr<ui::ImageView>& imageHeader() const { return imageHeader_; }
  const std::shared_ptr<ui::View>& groupSelect() const { return groupSelect_; }
  const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }

 protected:
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

 private:
  void setupSubviews();
  void loadDetail();

  std::optional<std::string> deviceId_;
  std::optional<std::string> deviceImage_;
  std::optional<std::string> deviceName_;
  std::shared_ptr<ui::ImageView> imageHeader_;
  std::shared_ptr<ui::TextField> nameInputField_;
  std::shared_ptr<ui::View> groupSelect_;
  std::shared_ptr<ui::Button> completeBtn_;
  std::shared_ptr<ui::ScrollView> scrollView_;
  bool userTyped_ = false;  // the cloud's name no longer replaces the text once the user typed
};
