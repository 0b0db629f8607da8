#pragma once
// The district choice: a three-column wheel (province, city, district) in a bottom sheet. Each
// level is fetched from the cloud ("district/list") the first time it is needed and kept for the
// life of the process, so later openings show the cached levels at once. "完成" hands the deepest
// chosen node's latitude, longitude, adcode and name to the result block and closes the sheet.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KZHomeDistrictModel.h"
#include "platform/Promise.h"
#include "ui/PickerView.h"
#include "ui/ViewController.h"

namespace ui {
class PopupController;
}

class KZHomeDistrictPickerVC : public ui::ViewController,
                               public ui::PickerViewDataSource,
                               public ui::PickerViewDelegate {
 public:
  using DistrictList = std::vector<std::shared_ptr<KZHomeDistrictModel>>;
  // Latitude and longitude as single-precision values; a coordinate the node lacks (or that is no
  // number) is absent rather than 0. Four absent values when nothing could be chosen.
  using Callback = std::function<void(std::optional<double> latitude, std::optional<double> longitude,
                                      std::optional<std::string> adcode, std::optional<std::string> name)>;
  using ListCallback = std::function<void(std::optional<DistrictList> list)>;

  // Design points.
  static constexpr double kRowHeight = 26;
  static constexpr double kRowFontSize = 14;

  explicit KZHomeDistrictPickerVC(Callback callback);
  static std::shared_ptr<KZHomeDistrictPickerVC> initWithCallBack(Callback callback);

  // The provinces fetched so far, with their fetched children (the process-wide cache).
  static const std::optional<DistrictList>& districts();
  // Forgets every fetched level (tests).
  static void clearCache();

  // Fetches the children of a code ("" for the provinces); nothing on a failure or cancellation.
  static void requestAddressListWithPadcode(const std::optional<std::string>& padcode, ListCallback callback);

  void addressPromise(const std::function<void(bool loaded)>& block);
  void refreshAddressSecound();
  void refreshAddressThird();
  void conformClick();

  const std::shared_ptr<ui::PickerView>& addressPicker() const { return addressPicker_; }
  // Whether the first load of this opening has ended (and reloaded the wheel).
  bool hasLoaded() const { return loaded_; }
  void setPopup(std::weak_ptr<ui::PopupController> popup) { popup_ = std::move(popup); }

  // Picker data source and delegate.
  int64_t numberOfComponents(ui::PickerView& picker) override;
  int64_t numberOfRowsInComponent(ui::PickerView& picker, int64_t component) override;
  std::optional<double> rowHeightForComponent(ui::PickerView& picker, int64_t component) override;
  std::shared_ptr<ui::View> viewForRow(ui::PickerView& picker, int64_t row, int64_t component,
                                       const std::shared_ptr<ui::View>& reusing) override;
  void didSelectRow(ui::PickerView& picker, int64_t row, int64_t component) override;

 protected:
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  std::shared_ptr<KZHomeDistrictModel> selectedProvince();
  std::shared_ptr<KZHomeDistrictModel> selectedCity();
  const DistrictList* childrenOf(const std::shared_ptr<KZHomeDistrictModel>& node) const;
  std::shared_ptr<KZHomeDistrictModel> nodeAt(int64_t row, int64_t component);

  Callback callback_;
  std::shared_ptr<ui::PickerView> addressPicker_;
  std::weak_ptr<ui::PopupController> popup_;
  bool loaded_ = false;
};

class KZHomeDistrictPickerManager {
 public:
  // Shows the picker in a bottom sheet over the screen; the block gets the choice.
  static void showDistrictPickerOnVC(const std::shared_ptr<ui::ViewController>& vc,
                                     KZHomeDistrictPickerVC::Callback callback);
};
