// The home screen's answers to taps: rows, the top bar's buttons and menus, scene tiles, the long
// press and expand button of a device row, and the quick control of a row's switch.
#include "KZDeviceControlLoadingView.h"
#include "KZDeviceController.h"
#include "KZHomeVC.h"
#include "KZHomeViewSupport.h"
#include "KZLog.h"
#include "KZRequest.h"
#include "KZRouter.h"
#include "PopoverAction.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"
#include "ui/ProgressHUD.h"
#include "ui/Screen.h"

namespace {

constexpr const char* kDeviceDetailRoute = "kz://rndevicedetailindex/:deviceid";
constexpr const char* kDeviceBindRoute = "kz://devicebind/index";
constexpr const char* kMessageRoute = "kz://message/index";
constexpr const char* kCodeScanRoute = "kz://codescan/index";
constexpr const char* kJumpToRoute = "kz://basevc/jumpto/1";
// generateURLWithPattern takes one value for each placeholder, by position, so the list built in
// sceneHeaderDidClickSceneWithTag must keep this order: flag, sceneId, sceneIntro, sceneName,
// type, source, status.
constexpr const char* kSceneConfigRoute = "kz://scene/:flag/:sceneId/:sceneIntro/:sceneName/:type/:source/:status";

std::shared_ptr<PopoverView> lightPopover() {
  auto popover = PopoverView::popoverView();
  popover->setArrowStyle(0);
  popover->setStyle(0);
  return popover;
}

// A short text notice, hidden after a second.
void showTextNotice(const std::shared_ptr<ui::View>& host, const std::string& text) {
  auto hud = ui::ProgressHUD::showHUDAddedTo(host, true);
  hud->setMode(ui::ProgressHUD::Mode::Text);
  hud->setLabelText(text);
  hud->hideAnimated(true, 1);
}

}  // namespace

void KZHomeVC::showNotice(const std::string& text) {
  // The notice is hung on the navigation controller's view rather than on this screen's own;
  // without a navigation controller the host passed on is null.
  auto navigation = navigationController();
  showTextNotice(navigation ? navigation->view() : nullptr, text);
}

// ---------------------------------------------------------------- rows

void KZHomeVC::didSelectRowAt(ui::TableView&, ui::IndexPath indexPath) {
  // Section 1 holds the device rows, the same section the row reloads below address, and taps in
  // other sections do nothing.
  if (indexPath.section != 1) return;
  if (devices_ && !devices_->empty()) {
    const auto row = static_cast<size_t>(indexPath.row());
    // The cast turns a negative row into a huge number, so this one test refuses rows on both
    // sides of the list.
    if (row >= devices_->size()) return;
    // A device that came without an id has no detail page to open, so its tap is ignored.
    const auto& deviceId = (*devices_)[row]->deviceId;
    if (deviceId) KZRouter::openURL(KZRouter::generateURLWithPattern(kDeviceDetailRoute, {*deviceId}));
    return;
  }
  // Reached only when the device list is missing or empty; row 0 then leads to binding a first
  // device.
  if (indexPath.row() == 0) KZRouter::openURL(kDeviceBindRoute);
}

// ---------------------------------------------------------------- top bar

void KZHomeVC::navFuncViewDidClickMsgBtn(const std::shared_ptr<ui::View>&) { KZRouter::openURL(kMessageRoute); }

void KZHomeVC::navFuncViewDidClickAddBtn(const std::shared_ptr<ui::View>& addBtn) {
  lightPopover()->showToView(
      addBtn, {PopoverAction::actionWithImage(kzhome::image("home_scan_code"), std::string("扫一扫"),
                                              [](PopoverAction&) { KZRouter::openURL(kCodeScanRoute); }),
               PopoverAction::actionWithImage(kzhome::image("home_add_device"), std::string("添加设备"),
                                              [](PopoverAction&) { KZRouter::openURL(kDeviceBindRoute); })});
}

void KZHomeVC::navFuncViewDidClickHomeChoose(const std::shared_ptr<ui::View>& homeCon) {
  std::vector<std::shared_ptr<PopoverAction>> actions;
  // value_or gives a copy that lives as long as the loop, and with no homes the menu is shown with
  // an empty list of actions.
  for (const auto& name : homes_.value_or(std::vector<std::string>{}))
    actions.push_back(PopoverAction::actionWithImage(
        nullptr, name, [](PopoverAction&) { KZLOG(3, "%@", "navFuncViewDidClickHomeChoose:"); }));
  lightPopover()->showToView(homeCon, std::move(actions));
}

// ---------------------------------------------------------------- weather cell and scene header

void KZHomeVC::homeWeatherCellDidClickBuyBtn(const std::shared_ptr<ui::View>&) {
  KZLOG(3, "%@", "homeWeatherCellDidClickBuyBtn:");
}

void KZHomeVC::sceneHeaderDidClickGroupWithTag(int64_t) { KZLOG(3, "%@", "sceneHeaderDidClickGroupWithTag:"); }

void KZHomeVC::sceneHeaderDidClickSceneWithTag(int64_t tag) {
  // Tag 3 is taken before the tag is used as an index, so it jumps away however many scenes are
  // loaded, and even when none are.
  if (tag == 3) {
    KZRouter::objectForURL(kJumpToRoute);
    return;
  }
  // The sign is tested before the cast and the list before its size; with two scenes loaded, tags
  // 0 and 1 pass and tag 2 gets the notice.
  if (tag < 0 || !scenes_ || static_cast<size_t>(tag) >= scenes_->size()) {
    showNotice("无效的场景");
    return;
  }
  // A copy of the shared pointer, because the sheet's action below may run after a refresh has
  // replaced the list and still needs this scene.
  const auto scene = (*scenes_)[static_cast<size_t>(tag)];
  // The status is text, and the model turns a JSON number 1 into "1", so both forms count as
  // configured. A missing status compares unequal and leads to the sheet.
  if (scene->status == "1") {
    KZRequest::request(
        "scene/start", {{"sceneId", scene->sceneId.value_or("")}}, {"sceneId"},
        [weak = weakSelf()](const nlohmann::json&, const std::optional<platform::Error>& error) {
          if (error) return;  // the request layer tells the user itself
          if (auto home = weak.lock()) home->showNotice("场景启动成功");
        },
        [] {});
    return;
  }
  auto sheet =
      ui::AlertController::make(std::string("场景未配置"), std::nullopt, ui::AlertController::Style::ActionSheet);
  sheet->addAction(ui::AlertAction::make(std::string("取消"), ui::AlertAction::Style::Cancel));
  sheet->addAction(
      ui::AlertAction::make(std::string("现在去配置"), ui::AlertAction::Style::Default, [scene](ui::AlertAction&) {
        // Missing scene fields become empty strings so that there are still seven values for the
        // seven placeholders.
        KZRouter::openURL(KZRouter::generateURLWithPattern(
            kSceneConfigRoute, {"Recommend", scene->sceneId.value_or(""), scene->sceneIntro.value_or(""),
                                scene->sceneName.value_or(""), "manual", "1", "1"}));
      }));
  presentViewController(sheet, true, nullptr);
}

// ---------------------------------------------------------------- device rows

void KZHomeVC::deviceCellDidLongPressed(KZHomeDeviceCell& cell) {
  auto index = deviceIndexOfCell(cell);
  if (!index) return;
  // Keeps at most one device highlighted. With device 2 highlighted, another report from row 2
  // ends here without a second menu, while a press on row 4 clears device 2 and goes on.
  for (size_t i = 0; i < devices_->size(); ++i) {
    auto& device = (*devices_)[i];
    if (!device->isHighlighted) continue;
    if (i == *index) return;  // a press still in progress reports again
    device->isHighlighted = false;
  }
  auto device = (*devices_)[*index];
  device->isHighlighted = true;

  auto menu = lightPopover();
  std::vector<std::shared_ptr<PopoverAction>> actions;
  for (const char* title : {"编辑分组", "设备置顶", "重命名"})
    actions.push_back(PopoverAction::actionWithImage(nullptr, std::string(title), [](PopoverAction&) {}));
  const double width = ui::Screen::main().bounds().size.width;
  // A null target view asks for window coordinates, which are the ones the menu's point is given
  // in.
  ui::Rect rowInWindow = cell.convertRect(cell.bounds(), nullptr);
  // The menu points about two thirds across the screen and down the row: on a screen 375 wide, a
  // row at x 0 and y 200 with height 60 gives the point (247.5, 239.6).
  menu->showToPoint({rowInWindow.origin.x + 0.66 * width, rowInWindow.origin.y + 0.66 * cell.bounds().size.height},
                    std::move(actions));
  // As the delegate, this screen is told when the menu hides and takes the highlight away in
  // popoverViewWillHide.
  menu->setDelegate(std::static_pointer_cast<PopoverViewDelegate>(self()));
  // The cell gets its device again because isHighlighted changed after the cell was last filled.
  cell.setDeviceModel(device);
}

void KZHomeVC::popoverViewWillHide(PopoverView&) {
  // The list may have gone away while the menu was open.
  if (!devices_) return;
  for (size_t i = 0; i < devices_->size(); ++i) {
    auto& device = (*devices_)[i];
    if (!device->isHighlighted) continue;
    device->isHighlighted = false;
    // The flag is cleared for rows that are scrolled out of view too; only a visible row has a
    // cell that must be given the device again.
    if (auto cell = visibleCellOfDevice(i)) cell->setDeviceModel(device);
  }
}

void KZHomeVC::deviceCellDidClickDoubleLine(KZHomeDeviceCell& cell) {
  auto index = deviceIndexOfCell(cell);
  if (!index) return;
  auto& device = (*devices_)[*index];
  // The flag is flipped on the shared device object, so the row keeps its form when its cell is
  // reused. The reload then makes the table build the row anew from that flag.
  device->isDoubleLine = !device->isDoubleLine;
  tableView_->reloadRows({ui::IndexPath::forRow(static_cast<int64_t>(*index), 1)}, ui::TableView::RowAnimation::Fade);
}

// ---------------------------------------------------------------- quick control

// The device is the one the row shows, found again by its id: a refresh that came in between may
// have moved it to another row, or dropped it.
void KZHomeVC::deviceCellDidClickSwitchWithTag(KZHomeDeviceCell& cell, int64_t tag) {
  const auto& shown = cell.model();
  auto index = shown ? indexOfDevice(shown->deviceId) : std::nullopt;
  std::shared_ptr<KZHomeDeviceModel> device = index ? (*devices_)[*index] : nullptr;
  std::shared_ptr<KZHomeDeviceControlParamaterModel> parameter;
  // The tag is the switch's position in controlParameter. A tag outside the list leaves the
  // parameter null, which the next test catches together with a missing device, id or key.
  if (device && device->controlParameter && tag >= 0 && static_cast<size_t>(tag) < device->controlParameter->size())
    parameter = (*device->controlParameter)[static_cast<size_t>(tag)];
  if (!device || !device->deviceId || !parameter || !parameter->key) {
    // Nothing the device controller could ever answer: put the switch back at once.
    KZLOG(2, "%@", "quick control without a device id or parameter key: not sent");
    // Reloading the row draws the switch from the unchanged device state again. The cell may have
    // left the table by now, in which case there is no path and nothing to reload.
    if (auto indexPath = tableView_->indexPathForCell(cell))
      tableView_->reloadRows({*indexPath}, ui::TableView::RowAnimation::None);
    return;
  }
  // Only a value that reads 1 counts as on: 1 or "1" sends 0, while 0, 2 or a missing value sends
  // 1.
  const int64_t value = device->switchValue(parameter->key) == 1 ? 0 : 1;
  // The extra pair of braces makes the command an object; with a single pair the key and value
  // would become a two-element array. Turning on key "power" of device "d1" gives
  // {"command":{"power":1},"receiveId":"d1"}.
  nlohmann::json message = {{"command", {{*parameter->key, value}}}, {"receiveId", *device->deviceId}};

  // Shown before the command is published, so that an answer of either kind finds it there to
  // hide. A new exit path must hide it as well.
  KZDeviceControlLoadingView::show();
  deviceController()
      .publishJsonObject(message, 2)
      .then([](const nlohmann::json&) { KZDeviceControlLoadingView::hide(); })
      .fail([weak = weakSelf(), deviceId = device->deviceId](const platform::Error& error) {
        KZDeviceControlLoadingView::hide();
        // value() throws on JSON that is not an object, hence the check first. The text under
        // "msg" is preferred, and anything but a string there falls back to the error's
        // description.
        auto text = error.userInfo.is_object() ? error.userInfo.value("msg", nlohmann::json()) : nlohmann::json();
        // Shown on the root view and before the weak reference is tried, so the user learns of the
        // failure even if the home screen has gone.
        showTextNotice(ui::ProgressHUD::rootView(), text.is_string() ? text.get<std::string>() : error.description());
        auto home = weak.lock();
        if (!home) return;
        // Looked up afresh; if the device is still listed, its row is redrawn from the model and
        // the switch returns to the state it had.
        if (auto row = home->indexOfDevice(deviceId))
          home->tableView_->reloadRows({ui::IndexPath::forRow(static_cast<int64_t>(*row), 1)},
                                       ui::TableView::RowAnimation::None);
      });
}
