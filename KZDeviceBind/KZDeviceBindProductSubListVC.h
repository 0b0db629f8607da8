#pragma once
// The products of one category; a tap leads a ZigBee sub-device to the gateway choice and every
// other product to the add-device screen.
#include <memory>
#include <optional>
#include <vector>

#include "KZDeviceBindListVC.h"
#include "KZDeviceBindProductModel.h"
#include "KZDeviceBindProductSubModel.h"

class KZDeviceBindProductSubListVC : public KZDeviceBindListVC {
 public:
  explicit KZDeviceBindProductSubListVC(std::shared_ptr<KZDeviceBindProductModel> typeListModel);

  const std::shared_ptr<KZDeviceBindProductModel>& typeListModel() const { return typeListModel_; }
  // Nothing until the reply.
  const std::optional<std::vector<std::shared_ptr<KZDeviceBindProductSubModel>>>& listModelArray() const {
    return listModelArray_;
  }

  int64_t numberOfRowsInSection(ui::TableView& tableView, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;
  std::optional<double> heightForRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void didSelectRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;

 protected:
  void viewDidLoad() override;

 private:
  void getProductSublist();

  std::shared_ptr<KZDeviceBindProductModel> typeListModel_;
  std::optional<std::vector<std::shared_ptr<KZDeviceBindProductSubModel>>> listModelArray_;
};
