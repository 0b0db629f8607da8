#pragma once
// The first screen of the binding flow: the product categories from the cloud; a tap opens the
// products of that category.
#include <memory>
#include <vector>

#include "KZDeviceBindListVC.h"
#include "KZDeviceBindProductModel.h"

// The reuse identifier of the catalogue rows.
inline constexpr const char* kCell_addDeviceIdentifier = "kCell_addDeviceIdentifier";

class KZDeviceBindProductListVC : public KZDeviceBindListVC {
 public:
  KZDeviceBindProductListVC() = default;

  const std::vector<std::shared_ptr<KZDeviceBindProductModel>>& listModelArray() const { return listModelArray_; }
  // Presented on its own (no navigation stack), the list shows a close button: the user can
  // leave it although its taps lead nowhere.
  void setShowsCloseButton(bool shows) { showsCloseButton_ = shows; }

  int64_t numberOfRowsInSection(ui::TableView& tableView, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;
  std::optional<double> heightForRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void didSelectRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;

 protected:
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  void loadDeviceTypeList();
  void addCloseButton();

  std::vector<std::shared_ptr<KZDeviceBindProductModel>> listModelArray_;
  bool showsCloseButton_ = false;
};
