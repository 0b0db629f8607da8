/*
 * Drives one Wi-Fi device from search to binding. Appearing starts the controller's search
 * together with a ring that limits it and a one-second network check; the controller answers
 * through the delegate methods, which tick the step rows or deliver the device. A found device is
 * looked up in the cloud, then bound or refused. endTimer is the common stop: it saves the MAC
 * before the controller forgets it, so it has to run before a failure report. Callbacks hold the
 * screen weakly, since requests and timers can outlive it.
 */
#include "KZDeviceBindAddWifiDeviceVC.h"

#include <cmath>

#include "KZDeviceBindRenameVC.h"
#include "KZDeviceBindUI.h"
#include "KZLog.h"
#include "KZNetworkReachabilityManager.h"
#include "KZRequest.h"
#include "KZSDKCheckCell.h"
#include "WQCountDownView.h"
#include "model/KZDeviceBindInfoModel.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Timer.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/ProgressHUD.h"
#include "ui/Screen.h"
#include "ui/TapGestureRecognizer.h"

using kzbind::D;

namespace {

// One network watch per process, whichever discovery screen runs it.
std::shared_ptr<platform::Timer> networkListenTimer;

// Both arrays are indexed by row: setupSubviews makes one row per title and stepDone looks up the
// threshold under the same index, so a new title needs a threshold too. Status 4 has no row of its
// own: it leaves the first three ticked and the last open until 5.
const char* const kStepTitles[] = {"初始化参数", "App与设备建立连接", "交换信息", "搜索设备"};
// A step is done once the find status reaches this.
const int64_t kStepDoneAt[] = {1, 2, 3, 5};

std::shared_ptr<ui::View> lineView(double width) {
  auto line = kzbind::separatorLine({0, 0, width, 1});
  line->setAutoresizingMask(ui::FlexibleWidth);
  return line;
}

}  // namespace

// Absent texts become empty strings, so the search and the reports can use them without a check.
// The image stays optional and is handed on to the rename screen as it came.
KZDeviceBindAddWifiDeviceVC::KZDeviceBindAddWifiDeviceVC(std::optional<std::string> wifiName,
                                                         std::optional<std::string> pwdStr,
                                                         std::optional<std::string> configKey,
                                                         std::optional<std::string> productId,
                                                         std::optional<std::string> deviceImage,
                                                         std::optional<std::string> deviceName, bool isSoftAp)
    : wifiName_(std::move(wifiName).value_or("")),
      pwdStr_(std::move(pwdStr).value_or("")),
      configKey_(std::move(configKey).value_or("")),
      productId_(std::move(productId).value_or("")),
      deviceImage_(std::move(deviceImage)),
      deviceName_(std::move(deviceName)),
      isSoftAp_(isSoftAp) {}

// The ring is taken off its superview here as well, for a screen destroyed while endTimer has not
// yet removed it.
KZDeviceBindAddWifiDeviceVC::~KZDeviceBindAddWifiDeviceVC() {
  if (countDownView_) countDownView_->removeFromSuperview();
  KZLOG(3, "%s", __func__);
}

bool KZDeviceBindAddWifiDeviceVC::isWatchingNetwork() { return networkListenTimer != nullptr; }

void KZDeviceBindAddWifiDeviceVC::viewDidLoad() {
  setupSubviews();
  // The monitor is shared, so it is started just when idle and left running afterwards. The change
  // notification observed in viewWillAppear depends on it.
  auto& reachability = KZNetworkReachabilityManager::sharedManager();
  if (!reachability.isMonitoring()) reachability.startMonitoring();
}

// Builds every view once and lays them out last, because layoutElements touches the buttons, bars
// and lines without null checks. It relies on shared_from_this, so it can't move into the
// constructor.
void KZDeviceBindAddWifiDeviceVC::setupSubviews() {
  navigationItem().setTitle(std::string("发现设备"));
  auto root = view();
  root->setBackgroundColor(ui::Color::hex("FFFFFF"));
  for (const char* title : kStepTitles) {
    auto cell = KZSDKCheckCell::make(std::string("kCell_DeviceCell"));
    cell->setNowTitle(std::string(title));
    root->addSubview(cell);
    checkCells_.push_back(cell);
  }
  reloadCellStatus();

  cancelBtn_ = ui::Button::make(ui::Rect{});
  cancelBtn_->setTitle(std::string("取消"));
  cancelBtn_->setTitleColor(ui::Color::black());
  cancelLine_ = lineView(0);
  cancelBtn_->addSubview(cancelLine_);
  cancelBtn_->addTarget(std::static_pointer_cast<KZDeviceBindAddWifiDeviceVC>(shared_from_this()),
                        &KZDeviceBindAddWifiDeviceVC::didClickCancel, ui::ControlEvent::TouchUpInside);
  root->addSubview(cancelBtn_);

  warnView_ = ui::View::make();
  warnView_->setBackgroundColor(ui::Color::hex("F6B840"));
  warnLine_ = lineView(0);
  warnView_->addSubview(warnLine_);
  // The text may take up to 70 percent of the screen width and is then centred by its measured
  // size: on a 375-point screen the limit is 262.5, and a text 200 wide starts at x = 87.5.
  // layoutElements moves the bar but leaves this label where it is.
  const double W = ui::Screen::main().bounds().size.width;
  const double B = D(44);
  warnLabel_ = kzbind::sizedLabel(platform::format("正在切换网络，如持续时间过长请手动连回 %@ 网络", wifiName_),
                                  kzbind::regularFont(12), ui::Color::hex("FFFFFF"), ui::TextContainer({0.7 * W, B}),
                                  ui::TextAlignment::Center);
  const ui::Size s = warnLabel_->frame().size;
  warnLabel_->setFrame({(W - s.width) / 2, (B - s.height) / 2, s.width, s.height});
  warnView_->addSubview(warnLabel_);
  warnView_->addGestureRecognizer(
      ui::TapGestureRecognizer::make([](ui::GestureRecognizer&) { kzbind::openWifiSettings(); }));
  warnView_->setHidden(true);
  root->addSubview(warnView_);
  layoutElements();
}

// Rows stack downwards from y = 64, while the bars are placed from the bottom edge: if D(44) gives
// 44 and the view is 667 high, the cancel bar starts at 623 and the warning bar directly above it
// at 579. It sets absolute frames, so it can run on every layout pass.
void KZDeviceBindAddWifiDeviceVC::layoutElements() {
  const double W = ui::Screen::main().bounds().size.width;
  const double R = D(45), B = D(44);
  for (size_t n = 0; n < checkCells_.size(); ++n) checkCells_[n]->setFrame({0, 64 + static_cast<double>(n) * R, W, R});
  const double height = view()->bounds().size.height;
  cancelBtn_->setFrame({0, height - B, W, B});
  warnView_->setFrame({0, cancelBtn_->frame().minY() - B, W, B});
  cancelLine_->setFrame({0, 0, W, 1});
  warnLine_->setFrame({0, 0, W, 1});
}

void KZDeviceBindAddWifiDeviceVC::viewDidLayoutSubviews() {
  // A layout pass may come before setupSubviews has run; the cancel button stands for the whole
  // set of views.
  if (cancelBtn_) layoutElements();
}

void KZDeviceBindAddWifiDeviceVC::viewWillAppear(bool) {
  // The network at this moment is the second one networkStatusChange accepts, besides the one the
  // user chose. It has to be read before the search starts, as the search may move the phone to
  // another network.
  initialWifiName_ = kzbind::currentWifiName();
  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto handler = [weak](const platform::Notification&) {
    if (auto self = std::static_pointer_cast<KZDeviceBindAddWifiDeviceVC>(weak.lock())) self->networkStatusChange();
  };
  // Both events lead to the same check: a reported network change, and the return to the app, for
  // instance from the Wi-Fi settings. viewWillDisappear drops the tokens, so each appearance
  // registers a fresh pair.
  observations_.emplace_back(center.addObserver(KZNetworkingReachabilityDidChangeNotification, handler));
  observations_.emplace_back(center.addObserver(ui::kApplicationDidBecomeActiveNotification, handler));
}

// Each appearance starts a whole new search, and startTime_ restarts with it, so discoverTime
// counts from the latest appearance.
void KZDeviceBindAddWifiDeviceVC::viewDidAppear(bool) {
  startTimer();
  startTime_ = platform::Clock::current().now();
}

void KZDeviceBindAddWifiDeviceVC::viewWillDisappear(bool) {
  endTimer();
  observations_.clear();
}

// Without a back button, and with the swipe refused, the user leaves through the cancel bar, which
// asks first. The dynamic cast is needed because shared_from_this yields the view controller base,
// and the delegate is a separate base of this class.
void KZDeviceBindAddWifiDeviceVC::startTimer() {
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);
  setTimerView();
  startNetworkListenTimer();
  KZDeviceController::sharedController().findWifiDevice(
      wifiName_, pwdStr_, configKey_, productId_, isSoftAp_,
      std::dynamic_pointer_cast<KZFindDeviceDelegate>(shared_from_this()));
}

// Replaces any earlier ring, so that two can't count down at once. The 80-point square becomes a
// circle through the corner radius of 40; in a view 375 by 667 it sits at x = 147.5, y = 367.
void KZDeviceBindAddWifiDeviceVC::setTimerView() {
  if (countDownView_) countDownView_->removeFromSuperview();
  const ui::Rect bounds = view()->bounds();
  std::weak_ptr<ViewController> weak = weak_from_this();
  countDownView_ = WQCountDownView::make(
      {(bounds.size.width - 80) / 2, bounds.size.height - 300, 80, 80}, kSearchSeconds, 2.0, ui::Color::hex("000000"),
      [] {},
      [weak] {
        if (auto self = std::static_pointer_cast<KZDeviceBindAddWifiDeviceVC>(weak.lock())) self->ringExpired();
      });
  countDownView_->layer()->setCornerRadius(40);
  view()->addSubview(countDownView_);
  countDownView_->startCountDown();
}

// Does nothing while a timer exists, and the timer reports to the screen that created it. endTimer
// must therefore clear it before another screen can start its own. The common run loop modes keep
// it firing while the user scrolls or touches.
void KZDeviceBindAddWifiDeviceVC::startNetworkListenTimer() {
  if (networkListenTimer) return;
  std::weak_ptr<ViewController> weak = weak_from_this();
  networkListenTimer = platform::Timer::scheduled(
      1.0, true,
      [weak](platform::Timer&) {
        if (auto self = std::static_pointer_cast<KZDeviceBindAddWifiDeviceVC>(weak.lock())) self->networkStatusChange();
      },
      platform::kCommonRunLoopModes);
}

void KZDeviceBindAddWifiDeviceVC::networkStatusChange() {
  if (!warnView_) return;
  const auto current = kzbind::currentWifiName();
  // No readable name counts as away, and so does a name that is neither the chosen nor the initial
  // one. With "Home" as both, joining "Device" shows the bar and returning to "Home" hides it. If
  // no name was known on appearing, the chosen network alone is accepted.
  const bool away = !current || (*current != wifiName_ && current != initialWifiName_);
  warnView_->setHidden(!away);
}

// Stops the search, the ring and the network timer. One way out may call it several times, for
// example on a find and again on disappearing: a later call that gets no MAC keeps the stored one,
// and views and timers already gone are skipped.
void KZDeviceBindAddWifiDeviceVC::endTimer() {
  auto& controller = KZDeviceController::sharedController();
  // Read before the search ends: ending it forgets the MAC.
  if (auto found = controller.findDeviceMac()) mac_ = found;
  controller.endFindDevice();
  if (countDownView_) {
    countDownView_->removeFromSuperview();
    countDownView_.reset();
  }
  if (networkListenTimer) {
    networkListenTimer->invalidate();
    networkListenTimer.reset();
  }
}

// The bound on row keeps the threshold lookup inside its array and makes the answer false before
// the rows are built. Status 3 gives true for rows 0 to 2; status 5 for all four.
bool KZDeviceBindAddWifiDeviceVC::stepDone(size_t row) const {
  return row < checkCells_.size() && findDeviceStatus_ >= kStepDoneAt[row];
}

void KZDeviceBindAddWifiDeviceVC::reloadCellStatus() {
  // The cast holds because setupSubviews puts nothing but check cells into this vector.
  for (size_t row = 0; row < checkCells_.size(); ++row)
    std::static_pointer_cast<KZSDKCheckCell>(checkCells_[row])->setChecked(stepDone(row));
}

// The status is taken as it comes, so a lower one clears ticks again. It also decides the error
// code when the ring runs out.
void KZDeviceBindAddWifiDeviceVC::findDeviceStatusChanged(int64_t status) {
  findDeviceStatus_ = status;
  reloadCellStatus();
}

// Ending the search first saves the MAC for the report. The report may follow the jump back
// because the ring's callback holds a strong pointer to the screen while this runs.
void KZDeviceBindAddWifiDeviceVC::ringExpired() {
  endTimer();
  kzbind::showNotice(kzbind::noticeView(*this), "未发现设备", 3);
  popBack();
  reportFindDeviceFailWithType(0);
}

void KZDeviceBindAddWifiDeviceVC::findDevice(const std::optional<nlohmann::json>& device,
                                             const std::optional<platform::Error>& error) {
  // A reply with neither error nor device is treated as a failure too. The notice shows the
  // error's "msg", or an empty text when there is none; the alert then takes the user back, and no
  // report is sent.
  if (error || !device) {
    std::string text;
    if (error && error->userInfo.is_object())
      if (auto msg = kzbind::jsonText(error->userInfo, "msg")) text = *msg;
    kzbind::showNotice(kzbind::noticeView(*this), text);
    endTimer();
    alert("绑定设备出现问题，请稍后重试");
    return;
  }
  // Both are kept for later failure reports, which may be sent after this JSON is gone.
  deviceId_ = kzbind::jsonText(*device, "deviceId");
  discoverWay_ = kzbind::jsonText(*device, "discoverWay");
  receiveDeviceEventWithDict(*device);
}

// Stopping the search before the lookup matters: the ring could otherwise expire during the
// request and send the user back with "未发现设备". Status 5 ticks all four rows first.
void KZDeviceBindAddWifiDeviceVC::receiveDeviceEventWithDict(const nlohmann::json& device) {
  auto hudView = kzbind::noticeView(*this);
  auto hud = ui::ProgressHUD::showHUDAddedTo(hudView, true);
  hud->setMode(ui::ProgressHUD::Mode::Indeterminate);
  hud->setLabelText("已发现设备，获取设备信息");
  findDeviceStatusChanged(5);
  endTimer();
  const auto deviceId = kzbind::jsonText(device, "deviceId");
  if (!deviceId || deviceId->empty()) {
    hud->hideAnimated(true);
    kzbind::showNotice(ui::ProgressHUD::rootView(), "发现无效的设备", 2);
    return;  // the user leaves with the cancel bar
  }
  std::weak_ptr<ViewController> weak = weak_from_this();
  // Each reply path of the lookup ends here, so the progress view is hidden even when the screen
  // has gone. A null record makes decide show its failure alert; report adds the cloud report,
  // which just the error path asks for.
  auto done = [weak, device, hud](const std::shared_ptr<KZDeviceBindInfoModel>& record, bool report) {
    auto self = std::static_pointer_cast<KZDeviceBindAddWifiDeviceVC>(weak.lock());
    if (self) {
      self->decide(device, record);
      if (report) self->reportFindDeviceFailWithType(1);
    }
    hud->hideAnimated(true);
  };
  KZRequest::request(
      "device/getBindInfo", {{"deviceId", *deviceId}}, {"deviceId"},
      [done](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        if (error) return done(nullptr, true);
        // A reply that is no object, or has no "data", hands the model a null JSON value instead
        // of throwing.
        const auto data = result.is_object() ? result.value("data", nlohmann::json()) : nlohmann::json();
        done(KZDeviceBindInfoModel::fromJSON(data), false);
      },
      [done] { done(nullptr, false); });
}

// Sorts the lookup result: no record gives an alert, an unbound device goes on to binding, one
// bound to another account gives an alert with that account's phone, and one's own device gives an
// alert. Each alert leads back once confirmed.
void KZDeviceBindAddWifiDeviceVC::decide(const nlohmann::json& device,
                                         const std::shared_ptr<KZDeviceBindInfoModel>& record) {
  const std::string deviceId = kzbind::jsonText(device, "deviceId").value_or("");
  if (!record) return alert("获取绑定设备信息失败，请稍后重试");
  if (!record->bound()) {
    // A found device always says how it was found; "unknown" stands in should one not.
    return bindDevice(deviceId, kzbind::jsonText(device, "discoverWay").value_or("unknown"), record);
  }
  if (!record->boundByMe()) {
    endTimer();
    return alert(platform::format("设备编号：%@\n已被账号%@绑定", deviceId, record->phone.value_or("")));
  }
  alert("您已经绑定本设备");
  endTimer();
}

// Whole seconds since the screen appeared, cut and not rounded: 12.9 gives "12". It is measured at
// the call, so for a binding it includes the time the lookup took.
std::string KZDeviceBindAddWifiDeviceVC::discoverTime() const {
  const double seconds = platform::Clock::current().now() - startTime_;
  return platform::format("%d", static_cast<int64_t>(std::trunc(seconds)));
}

void KZDeviceBindAddWifiDeviceVC::bindDevice(const std::string& deviceId, const std::string& discoverWay,
                                             const std::shared_ptr<KZDeviceBindInfoModel>& record) {
  if (deviceId.empty()) {
    kzbind::showNotice(ui::ProgressHUD::rootView(), "发现无效的设备", 2);
    return;
  }
  std::weak_ptr<ViewController> weak = weak_from_this();
  // Copied out now, so that the reply can pass the cloud's name to the rename screen without
  // holding the record.
  const auto cloudName = record ? record->deviceName : std::nullopt;
  KZRequest::request(
      "device/bind", {{"deviceId", deviceId}, {"discoverWay", discoverWay}, {"discoverTime", discoverTime()}},
      {"deviceId"},
      [weak, deviceId, cloudName](const nlohmann::json&, const std::optional<platform::Error>& error) {
        auto self = std::static_pointer_cast<KZDeviceBindAddWifiDeviceVC>(weak.lock());
        if (error) {
          if (!self) return;
          self->alert("绑定设备网络错误，请稍后重试");
          self->reportFindDeviceFailWithType(2);
          return;
        }
        // Posted before the check on self: the device is bound even if this screen has gone, and
        // observers elsewhere should still hear of it.
        platform::NotificationCenter::defaultCenter().post(kNotification_DeviceBinded);
        if (!self) return;
        if (auto navigation = self->navigationController())
          navigation->pushViewController(
              std::make_shared<KZDeviceBindRenameVC>(deviceId, self->deviceImage_, cloudName), true);
      },
      nullptr);
}

// Confirming is what triggers popBack, so a caller that also reports can do so while the alert is
// still up.
void KZDeviceBindAddWifiDeviceVC::alert(const std::string& message) {
  auto controller = ui::AlertController::make(std::string("提示"), message);
  std::weak_ptr<ViewController> weak = weak_from_this();
  controller->addAction(ui::AlertAction::make(std::string("确定"), ui::AlertAction::Style::Cancel, [weak](auto&) {
    if (auto self = std::static_pointer_cast<KZDeviceBindAddWifiDeviceVC>(weak.lock())) self->popBack();
  }));
  presentViewController(controller, true);
}

// The search keeps running while the question is open, and declining changes nothing. Confirming
// stops it first, so the report carries the MAC if one was found.
void KZDeviceBindAddWifiDeviceVC::didClickCancel(ui::Button&) {
  auto controller = ui::AlertController::make(std::string("提示"), std::string("确定放弃发现设备？"));
  std::weak_ptr<ViewController> weak = weak_from_this();
  controller->addAction(ui::AlertAction::make(std::string("确定"), ui::AlertAction::Style::Default, [weak](auto&) {
    if (auto self = std::static_pointer_cast<KZDeviceBindAddWifiDeviceVC>(weak.lock())) {
      self->endTimer();
      self->reportFindDeviceFailWithType(3);
      self->popBack();
    }
  }));
  controller->addAction(ui::AlertAction::make(std::string("取消"), ui::AlertAction::Style::Cancel));
  presentViewController(controller, true);
}

void KZDeviceBindAddWifiDeviceVC::popBack() {
  auto navigation = navigationController();
  if (!navigation) return;
  const auto& stack = navigation->viewControllers();
  const size_t n = stack.size();
  // Index n - 3 is the screen two below the top: with five screens it is stack[2], which drops the
  // last two. With three that would be the root anyway, and with fewer the unsigned subtraction
  // would wrap, so all of these go to the root.
  if (n >= 4)
    navigation->popToViewController(stack[n - 3], true);
  else
    navigation->popToRootViewController(true);
}

// Builds the report from what the search left behind, so endTimer should have run. The MAC is left
// out when unknown.
void KZDeviceBindAddWifiDeviceVC::reportFindDeviceFailWithType(int type) {
  nlohmann::json params = nlohmann::json::object();
  params["discoverTime"] = discoverTime();
  params["productId"] = productId_;
  if (mac_) params["mac"] = *mac_;
  if (type == 0) {
    // How far the search came: 1 nothing from the device, 2 the device answered over its access
    // point; once it searched the network there is no code.
    if (findDeviceStatus_ <= 1)
      params["errorCode"] = "1";
    else if (findDeviceStatus_ <= 3)
      params["errorCode"] = "2";
  } else {
    // Continues the numbering after the two search codes: type 1 gives "3", 2 gives "4" and 3
    // gives "5". If the user gives up before a find, the way and the device ID go out as empty
    // strings.
    params["errorCode"] = std::to_string(type + 2);
    params["discoverWay"] = discoverWay_.value_or("");
    params["deviceId"] = deviceId_.value_or("");
  }
  KZLOG(3, " >>>> device/bind/error params -> %@", params);
  // The reply is merely logged and the callback captures nothing, so the report can finish after
  // the screen is gone.
  KZRequest::request(
      "device/bind/error", params, {"productId", "errorCode"},
      [](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        KZLOG(3, " >>>> device/bind/error -> %@  -> %@", result,
              error ? nlohmann::json{{"domain", error->domain}, {"code", error->code}} : nlohmann::json());
      },
      nullptr);
}
