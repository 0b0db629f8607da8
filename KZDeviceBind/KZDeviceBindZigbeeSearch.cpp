/*
 * Runs one search from the start button to a bound or listed device. startTimer puts up the ring
 * and starts the device controller's search, which answers through findDevice; that asks the cloud
 * for the binding record and either binds the device or adds a row. The held ring doubles as the
 * mark of a running search, since endTimer acts only while there is one. Cloud answers arrive
 * later, so the callbacks hold this object and its screen weakly and check both before use. The
 * object must be owned by a shared_ptr, as make does.
 */
#include "KZDeviceBindZigbeeSearch.h"

#include "KZDeviceBindAddWifiDeviceVC.h"
#include "KZDeviceBindRenameVC.h"
#include "KZDeviceBindUI.h"
#include "KZLog.h"
#include "KZRequest.h"
#include "WQCountDownView.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"

using kzbind::D;

KZDeviceBindZigbeeSearch::KZDeviceBindZigbeeSearch(Screen screen, std::shared_ptr<KZDeviceBindProductSubModel> product,
                                                   std::shared_ptr<KZDeviceBindGatewayModel> gateway)
    : screen_(std::move(screen)), product_(std::move(product)), gateway_(std::move(gateway)) {}

KZDeviceBindZigbeeSearch::~KZDeviceBindZigbeeSearch() {
  // The ring is a subview of the screen's view as well, so dropping the pointer alone would not
  // take it off.
  if (countDownView_) countDownView_->removeFromSuperview();
}

std::shared_ptr<ui::View> KZDeviceBindZigbeeSearch::noticeView() const {
  auto controller = screen_.controller.lock();
  return controller ? kzbind::noticeView(*controller) : nullptr;
}

void KZDeviceBindZigbeeSearch::reloadTable() const {
  if (auto table = screen_.tableView ? screen_.tableView() : nullptr) table->reloadData();
}

void KZDeviceBindZigbeeSearch::startTimer() {
  auto controller = screen_.controller.lock();
  if (!controller) return;
  // From now on the user cannot leave by navigation until the search ends.
  controller->navigationItem().setLeftBarButtonItem(nullptr);
  // Both ways out are closed: a custom left button is removed and the standard back button hidden.
  // The paths that stay on this screen must show the back button again, as findDevice and
  // bindDeviceProductId do.
  controller->navigationItem().setHidesBackButton(true);
  // The ring comes before the search because endTimer returns early without one and would then
  // leave the device controller searching.
  setTimerView();
  ZigBeeNextAction();
  reloadTable();
  if (auto button = screen_.startButton ? screen_.startButton() : nullptr) button->setHidden(true);
}

void KZDeviceBindZigbeeSearch::setTimerView() {
  auto controller = screen_.controller.lock();
  if (!controller) return;
  // A second start replaces the ring; the old one has to leave the view before its pointer is
  // overwritten.
  if (countDownView_) countDownView_->removeFromSuperview();
  const ui::Rect frame = controller->view()->frame();
  std::weak_ptr<KZDeviceBindZigbeeSearch> weak = weak_from_this();
  // The ring is 80 by 80 and centred: on a view 375 wide its x is (375 - 80) / 2 = 147.5. Its top
  // lies D(200) above the lower edge of the frame.
  countDownView_ = WQCountDownView::make(
      {(frame.size.width - 80) / 2, frame.maxY() - D(200), 80, 80}, kSearchSeconds, 2.0, ui::Color::hex("000000"),
      [] {},
      [weak] {
        // This object owns the ring and the ring owns this callback, so a strong capture would
        // keep both alive for good.
        if (auto self = weak.lock()) self->ringExpired();
      });
  // Half of the side of 80, which turns the square into a circle.
  countDownView_->layer()->setCornerRadius(40);
  controller->view()->addSubview(countDownView_);
  countDownView_->startCountDown();
}

void KZDeviceBindZigbeeSearch::ZigBeeNextAction() {
  // A missing product or gateway is passed on as absent ids. shared_from_this throws when no
  // shared_ptr owns this object, so the search cannot be started from a plain local instance.
  KZDeviceController::sharedController().findZigbeeDevice(
      product_ ? product_->moduleId : std::nullopt, product_ ? product_->productId : std::nullopt,
      gateway_ ? gateway_->deviceId : std::nullopt, shared_from_this());
}

void KZDeviceBindZigbeeSearch::endTimer() {
  if (!countDownView_) return;
  KZDeviceController::sharedController().endFindDevice();
  countDownView_->removeFromSuperview();
  countDownView_.reset();
}

void KZDeviceBindZigbeeSearch::ringExpired() {
  // The notice goes first, while the screen is still on its navigation stack and noticeView can
  // find the navigation controller's view, where the text survives the pop.
  kzbind::showNotice(noticeView(), "未发现可绑定设备");
  endTimer();
  popSelf();
}

void KZDeviceBindZigbeeSearch::popSelf() {
  // Does nothing when the screen is gone or has no navigation controller.
  if (auto controller = screen_.controller.lock())
    if (auto navigation = controller->navigationController()) navigation->popViewController(true);
}

void KZDeviceBindZigbeeSearch::findDevice(const std::optional<nlohmann::json>& device,
                                          const std::optional<platform::Error>& error) {
  if (error || !device) {
    nlohmann::json described = nlohmann::json::object();
    // Only a report with an error fills the description; a report with neither device nor error is
    // logged as an empty object.
    if (error) described = {{"domain", error->domain}, {"code", error->code}, {"userInfo", error->userInfo}};
    KZLOG(3, "%@", described);
    std::string text;
    // The text shown is the error's "msg", a number being turned into text; without it the text is
    // empty.
    if (error && error->userInfo.is_object()) text = kzbind::jsonText(error->userInfo, "msg").value_or("");
    kzbind::showNotice(noticeView(), text);
    popSelf();
    return;
  }
  const nlohmann::json& found = *device;
  std::weak_ptr<KZDeviceBindZigbeeSearch> weak = weak_from_this();
  // The closure takes its own copy of the report, because the answer may come after the caller's
  // device has gone.
  fetchDeviceBindInfoWithDeviceDict(found, [weak, found](const std::shared_ptr<KZDeviceBindInfoModel>& record) {
    auto self = weak.lock();
    if (!self) return;
    auto controller = self->screen_.controller.lock();
    // The device controller ends its search after a report, so nothing more can come: the ring
    // stops with it, and the user gets the way back again unless a binding runs now.
    if (!record) {
      // A null record means the binding state could not be learned, so the device is neither bound
      // nor listed.
      self->endTimer();
      if (controller) controller->navigationItem().setHidesBackButton(false);
      return;
    }
    const std::string deviceId = kzbind::jsonText(found, "deviceId").value_or("");
    if (!record->bound()) {
      // The back button stays hidden while this request runs; bindDeviceProductId brings it back
      // if the request fails.
      self->bindDeviceProductId(deviceId);
      // Taken off the screen, the ring never ends; the screen still holds it.
      if (self->countDownView_) self->countDownView_->removeFromSuperview();
      return;
    }
    self->endTimer();
    if (controller) controller->navigationItem().setHidesBackButton(false);
    // Entries are appended without a look for duplicates, so a device found in two searches gets
    // two rows.
    self->bindedDevices_.push_back({found, record});
    // The row's entry and this callback share the record, so a name stored here shows up in the
    // row. The callback runs with no name on failure too, and the table is reloaded either way.
    self->fetchDeviceNameWithDeviceId(deviceId, [weak, record](std::optional<std::string> name) {
      record->deviceName = std::move(name);
      if (auto self = weak.lock()) self->reloadTable();
    });
  });
}

void KZDeviceBindZigbeeSearch::fetchDeviceBindInfoWithDeviceDict(
    const nlohmann::json& device, const std::function<void(std::shared_ptr<KZDeviceBindInfoModel>)>& callBack) {
  KZRequest::request(
      "device/getBindInfo", {{"deviceId", kzbind::jsonText(device, "deviceId").value_or("")}}, {"deviceId"},
      [callBack](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        // An error, an answer that is no object and a failed request all reach the caller as null,
        // so it has one failure case to handle.
        if (error || !result.is_object()) return callBack(nullptr);
        callBack(KZDeviceBindInfoModel::fromJSON(result.value("data", nlohmann::json())));
      },
      [callBack] { callBack(nullptr); });
}

void KZDeviceBindZigbeeSearch::fetchDeviceNameWithDeviceId(
    const std::string& deviceId, const std::function<void(std::optional<std::string>)>& callBack) {
  KZRequest::request(
      "device/getName", {{"deviceId", deviceId}}, {"deviceId"},
      [callBack](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        if (error || !result.is_object()) return callBack(std::nullopt);
        const auto data = result.value("data", nlohmann::json());
        // A name sent as a number is turned into text; absent or null gives none, and the row then
        // falls back to the product's name.
        callBack(data.is_object() ? kzbind::jsonText(data, "deviceName") : std::nullopt);
      },
      [callBack] { callBack(std::nullopt); });
}

void KZDeviceBindZigbeeSearch::bindDeviceProductId(const std::string& deviceId) {
  std::weak_ptr<KZDeviceBindZigbeeSearch> weak = weak_from_this();
  auto restoreBack = [weak] {
    // A failed binding must not leave the user stuck on a screen without a way back.
    if (auto self = weak.lock())
      if (auto controller = self->screen_.controller.lock()) controller->navigationItem().setHidesBackButton(false);
  };
  KZRequest::request(
      "device/bind", {{"deviceId", deviceId}}, {"deviceId"},
      [weak, deviceId, restoreBack](const nlohmann::json&, const std::optional<platform::Error>& error) {
        // Shared by both failure roads: an error in the answer here, and the request's own failure
        // handler below.
        if (error) return restoreBack();
        auto self = weak.lock();
        if (self) kzbind::showNotice(self->noticeView(), "设备绑定成功");
        // Posted even when this object has gone, since the device is bound by then and other
        // listeners still need to know. Only the notice and the rename screen depend on the search
        // being alive.
        platform::NotificationCenter::defaultCenter().post(kNotification_DeviceBinded);
        if (!self) return;
        auto controller = self->screen_.controller.lock();
        auto navigation = controller ? controller->navigationController() : nullptr;
        if (!navigation) return;
        navigation->pushViewController(std::make_shared<KZDeviceBindRenameVC>(
                                           deviceId, self->screen_.helpImage ? self->screen_.helpImage() : std::nullopt,
                                           self->product_ ? self->product_->productName : std::nullopt),
                                       true);
      },
      restoreBack);
}

std::shared_ptr<ui::TableViewCell> KZDeviceBindZigbeeSearch::cellForRow(ui::TableView& table, int64_t row) {
  // An index outside the list gives null rather than reading past the vector, which holds for an
  // empty list at row 0.
  if (row < 0 || row >= rowCount()) return nullptr;
  const Entry& entry = bindedDevices_[static_cast<size_t>(row)];
  auto cell = std::dynamic_pointer_cast<KZDeviceBindFindDeviceCell>(
      table.dequeueReusableCell(KZDeviceBindFindDeviceCell::kReuseIdentifier));
  if (!cell)
    cell = std::make_shared<KZDeviceBindFindDeviceCell>(ui::TableViewCell::Style::Default,
                                                        std::string(KZDeviceBindFindDeviceCell::kReuseIdentifier));
  // A reused cell still carries its former row's content, so device, picture, name and delegate
  // are each set anew, the picture even when there is none.
  cell->setDeviceDic(entry.device, entry.model);
  cell->setImageURL(screen_.helpImage ? screen_.helpImage() : std::nullopt);
  // The conditional yields a temporary optional; binding it to a const reference keeps it alive to
  // the end of the function.
  const auto& name = entry.model ? entry.model->deviceName : std::nullopt;
  // The name falls back in steps: the device's non-empty name, then the product's name, then an
  // empty text.
  cell->setName(name && !name->empty() ? *name : product_ ? product_->productName.value_or("") : "");
  cell->setDelegate(weak_from_this());
  return cell;
}

void KZDeviceBindZigbeeSearch::deviceCell(KZDeviceBindFindDeviceCell&, const nlohmann::json& deviceDic) {
  std::shared_ptr<KZDeviceBindInfoModel> model;
  // Finds the row by comparing the whole reported JSON, not just the id. With equal entries the
  // last one wins.
  for (const auto& entry : bindedDevices_)
    if (entry.device == deviceDic) model = entry.model;
  const std::string deviceId = kzbind::jsonText(deviceDic, "deviceId").value_or("");
  // A device with no listed entry, or one whose record is not bound, is bound on the tap.
  if (!model || !model->bound()) return bindDeviceProductId(deviceId);
  auto controller = screen_.controller.lock();
  if (!controller) return;
  if (!model->boundByMe()) {
    auto alert = ui::AlertController::make(
        std::string("设备已被绑定"), platform::format("设备编号：%@\n已被%@绑定", deviceId, model->phone.value_or("")));
    alert->addAction(ui::AlertAction::make(std::string("确定"), ui::AlertAction::Style::Cancel));
    controller->presentViewController(alert, true);
    return;
  }
  // For the user's own device, a report without "productId" ends here and the tap shows nothing.
  if (!deviceDic.contains("productId")) return;
  auto alert = ui::AlertController::make(std::string("你已绑定本设备"), std::string("现在去首页控制本设备？"));
  // Held weakly so that the alert's action does not keep the screen alive; if the screen has gone,
  // the tap does nothing.
  std::weak_ptr<ui::ViewController> weak = controller;
  alert->addAction(ui::AlertAction::make(std::string("确定"), ui::AlertAction::Style::Default, [weak](auto&) {
    if (auto screen = weak.lock())
      if (auto navigation = screen->navigationController()) navigation->popToRootViewController(true);
  }));
  alert->addAction(ui::AlertAction::make(std::string("取消"), ui::AlertAction::Style::Cancel));
  controller->presentViewController(alert, true);
}
