/*
 * Fetches the products of the category it was given and picks the next screen by the kind of
 * product tapped. viewDidLoad prepares the table and calls getProductSublist; the reply replaces
 * listModelArray_ and reloads the table, whose callbacks read it. The list is optional, and
 * without a value it counts as zero rows.
 */
#include "KZDeviceBindProductSubListVC.h"

#include "KZDeviceBindAddGWDeviceVC.h"
#include "KZDeviceBindChooseTypeCell.h"
#include "KZDeviceBindOwnGWsVC.h"
#include "KZDeviceBindProductListVC.h"
#include "KZLog.h"
#include "KZRequest.h"
#include "platform/JsonMapping.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

KZDeviceBindProductSubListVC::KZDeviceBindProductSubListVC(std::shared_ptr<KZDeviceBindProductModel> typeListModel)
    : typeListModel_(std::move(typeListModel)) {}

void KZDeviceBindProductSubListVC::viewDidLoad() {
  buildTable(ui::Color::hex("FFFFFF"));
  // The identifier comes from the category list's header; registering here and dequeuing in
  // cellForRowAt must use the same one.
  tableView_->registerCell<KZDeviceBindChooseTypeCell>(kCell_addDeviceIdentifier);
  title = "选择设备";
  getProductSublist();
}

void KZDeviceBindProductSubListVC::getProductSublist() {
  // A category without an id cannot name its products: the list stays empty.
  if (!typeListModel_ || !typeListModel_->categoryId) {
    KZLOG_WARN("category without categoryId");
    return;
  }
  // Shown only after the id check: the early return above sends no request, so no callback would
  // take the spinner down.
  showLoading();
  // Both callbacks hold the screen, so they can still use its view and table after the user has
  // left.
  auto self = std::static_pointer_cast<KZDeviceBindProductSubListVC>(shared_from_this());
  KZRequest::request(
      "product/list", {{"categoryId", *typeListModel_->categoryId}}, {"categoryId"},
      [self](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        self->hideLoading();
        if (error) return;
        const auto data = result.value("data", nlohmann::json());
        // Data that is not an object leaves the list without a value, and the reload then shows no
        // rows; an error returns before this and keeps the list.
        self->listModelArray_ =
            data.is_object() ? platform::mapping::list<KZDeviceBindProductSubModel>(data, "products") : std::nullopt;
        self->tableView_->reloadData();
      },
      [self] { self->hideLoading(); });
}

int64_t KZDeviceBindProductSubListVC::numberOfRowsInSection(ui::TableView&, int64_t) {
  return listModelArray_ ? static_cast<int64_t>(listModelArray_->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> KZDeviceBindProductSubListVC::cellForRowAt(ui::TableView& table,
                                                                              ui::IndexPath indexPath) {
  auto cell = std::dynamic_pointer_cast<KZDeviceBindChooseTypeCell>(
      table.dequeueReusableCell(kCell_addDeviceIdentifier, indexPath));
  if (cell && listModelArray_) cell->setProductModel(listModelArray_->at(static_cast<size_t>(indexPath.item)));
  return cell;
}

std::optional<double> KZDeviceBindProductSubListVC::heightForRowAt(ui::TableView&, ui::IndexPath) { return ui::S(60); }

void KZDeviceBindProductSubListVC::didSelectRowAt(ui::TableView&, ui::IndexPath indexPath) {
  // Checks the index before the unchecked access below.
  if (!listModelArray_ || static_cast<size_t>(indexPath.item) >= listModelArray_->size()) return;
  auto navigation = navigationController();
  if (!navigation) return;
  const auto& product = (*listModelArray_)[static_cast<size_t>(indexPath.item)];
  // The gateway choice adds the gateway to the product later; other products go straight on with a
  // null gateway.
  if (product->isZigbeeSubDevice())
    navigation->pushViewController(std::make_shared<KZDeviceBindOwnGWsVC>(product), true);
  else
    navigation->pushViewController(std::make_shared<KZDeviceBindAddGWDeviceVC>(product, nullptr), true);
}
