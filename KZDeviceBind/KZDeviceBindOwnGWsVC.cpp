/*
 * Loads the gateways for one product and shows their names as rows. Once the table is ready,
 * viewDidLoad calls getGWList; the reply replaces gatewayListArr_ and reloads the table, whose
 * callbacks read that same list. Until then the list has no value, which counts as zero rows.
 */
#include "KZDeviceBindOwnGWsVC.h"

#include "KZDeviceBindAddGWDeviceVC.h"
#include "KZDeviceBindAddGatewayCell.h"
#include "KZLog.h"
#include "KZRequest.h"
#include "platform/JsonMapping.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

KZDeviceBindOwnGWsVC::KZDeviceBindOwnGWsVC(std::shared_ptr<KZDeviceBindProductSubModel> deviceModel)
    : deviceModel_(std::move(deviceModel)) {}

void KZDeviceBindOwnGWsVC::viewDidLoad() {
  const auto grey = ui::Color::hex("F8F8F8");
  // Must come first, since the lines below use the table it makes; the cell class must be
  // registered before a row is dequeued.
  buildTable(grey);
  auto background = ui::View::make();
  background->setBackgroundColor(grey);
  tableView_->setBackgroundView(background);
  tableView_->registerCell<KZDeviceBindAddGatewayCell>(kCell_GWCell);
  title = "选择网关";
  getGWList();
}

void KZDeviceBindOwnGWsVC::getGWList() {
  // A product without an id cannot ask for its gateways: the list stays empty.
  if (!deviceModel_ || !deviceModel_->productId) {
    KZLOG_WARN("product without productId");
    return;
  }
  // The callback owns the screen, so the screen and its table still exist when the reply comes,
  // even if the user has left.
  auto self = std::static_pointer_cast<KZDeviceBindOwnGWsVC>(shared_from_this());
  KZRequest::request(
      "device/list/gw", {{"productId", *deviceModel_->productId}}, {"productId"},
      [self](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        // An error leaves the list as it was; a reply whose data is not an object clears it and
        // shows no rows.
        if (error) return;
        const auto data = result.value("data", nlohmann::json());
        self->gatewayListArr_ =
            data.is_object() ? platform::mapping::list<KZDeviceBindGatewayModel>(data, "devices") : std::nullopt;
        self->tableView_->reloadData();
      },
      [] {});
}

int64_t KZDeviceBindOwnGWsVC::numberOfRowsInSection(ui::TableView&, int64_t) {
  return gatewayListArr_ ? static_cast<int64_t>(gatewayListArr_->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> KZDeviceBindOwnGWsVC::cellForRowAt(ui::TableView& table, ui::IndexPath indexPath) {
  auto cell = std::dynamic_pointer_cast<KZDeviceBindAddGatewayCell>(table.dequeueReusableCell(kCell_GWCell, indexPath));
  if (cell && gatewayListArr_) cell->setGwName(gatewayListArr_->at(static_cast<size_t>(indexPath.item))->deviceName);
  return cell;
}

std::optional<double> KZDeviceBindOwnGWsVC::heightForRowAt(ui::TableView&, ui::IndexPath) { return ui::S(45); }

void KZDeviceBindOwnGWsVC::didSelectRowAt(ui::TableView&, ui::IndexPath indexPath) {
  // A tap without a list, past its end or outside a navigation stack does nothing.
  if (!gatewayListArr_ || static_cast<size_t>(indexPath.item) >= gatewayListArr_->size()) return;
  auto navigation = navigationController();
  if (!navigation) return;
  navigation->pushViewController(std::make_shared<KZDeviceBindAddGWDeviceVC>(
                                     deviceModel_, (*gatewayListArr_)[static_cast<size_t>(indexPath.item)]),
                                 true);
}
