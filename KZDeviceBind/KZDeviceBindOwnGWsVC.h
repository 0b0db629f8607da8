#pragma once
// The choice of one of the user's gateways for a ZigBee sub-device; the tapped gateway goes with
// the product to the add-device screen.
#include <memory>
#include <optional>
#include <vector>

#include "KZDeviceBindGatewayModel.h"
#include "KZDeviceBindListVC.h"
#include "KZDeviceBindProductSubModel.h"

inline constexpr const char* kCell_GWCell = "kCell_GWCell";

class KZDeviceBindOwnGWsVC : public KZDeviceBindListVC {
 public:
  explicit KZDeviceBindOwnGWsVC(std::shared_ptr<KZDeviceBindProductSubModel> deviceModel);

  const std::shared_ptr<KZDeviceBindProductSubModel>& deviceModel() const { return deviceModel_; }
  // Nothing until the reply.
  const std::optional<std::vector<std::shared_ptr<KZDeviceBindGatewayModel>>>& gatewayListArr() const {
    return gatewayListArr_;
  }

  int64_t numberOfRowsInSection(ui::TableView& tableView, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> cellForRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;
  std::optional<double> heightForRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;
  void didSelectRowAt(ui::TableView& tableView, ui::IndexPath indexPath) override;

 protected:
  void viewDidLoad() override;

 private:
  void getGWList();

  std::shared_ptr<KZDeviceBindProductSubModel> deviceModel_;
  std::optional<std::vector<std::shared_ptr<KZDeviceBindGatewayModel>>> gatewayListArr_;
};
