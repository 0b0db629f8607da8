/*
 * Runs one Wi-Fi name check from two triggers, a repeating 2-second timer and the app becoming
 * active again. Both are set up in viewWillAppear and dropped in viewWillDisappear, and both end
 * in checkSSIDWithIsFromBackground, which pushes the next screen on a match. The timer and the two
 * flags are file statics, so instances share them, and a lock taken by one holds back the checks
 * of another. The values given to the constructor are only carried along for the next screen,
 * apart from the product id, which also shapes the texts and the match.
 */
#include "KZDeviceBindConnectKZWifiVC.h"

#include "KZDeviceBindAccessPointName.h"
#include "KZDeviceBindAddWifiDeviceVC.h"
#include "KZDeviceBindUI.h"
#include "KZLog.h"
#include "KZNetworkReachabilityManager.h"
#include "platform/DispatchQueue.h"
#include "platform/Format.h"
#include "platform/Timer.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"

using kzbind::D;

namespace {

// Shared by every instance of the screen; main thread only.
std::shared_ptr<platform::Timer> checkWifiTimer;
// Set while a check runs and for one second after a match; a check that finds it set does nothing.
bool pushLockFlag = false;
// Set on entering the background and cleared on becoming active; timer ticks in between do no
// check.
bool isBackgroundFlag = false;

// Treats an empty string like a missing one, so an empty product id gets the wording without an
// id.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

}  // namespace

KZDeviceBindConnectKZWifiVC::KZDeviceBindConnectKZWifiVC(std::optional<std::string> wifiName,
                                                         std::optional<std::string> pwdStr,
                                                         std::optional<std::string> configKey,
                                                         std::optional<std::string> productId,
                                                         std::optional<std::string> deviceImage,
                                                         std::optional<std::string> deviceName, bool isSoftAp)
    : wifiName_(std::move(wifiName)),
      wifiPwd_(std::move(pwdStr)),
      configKey_(std::move(configKey)),
      productId_(std::move(productId)),
      deviceImage_(std::move(deviceImage)),
      deviceName_(std::move(deviceName)),
      isSoftAp_(isSoftAp) {}

KZDeviceBindConnectKZWifiVC::~KZDeviceBindConnectKZWifiVC() { KZLOG(3, "%s", __func__); }

bool KZDeviceBindConnectKZWifiVC::isChecking() { return checkWifiTimer != nullptr; }
bool KZDeviceBindConnectKZWifiVC::pushLock() { return pushLockFlag; }
bool KZDeviceBindConnectKZWifiVC::isBackground() { return isBackgroundFlag; }

bool KZDeviceBindConnectKZWifiVC::checkSSID(const std::optional<std::string>& ssid) const {
  return KZDeviceBindIsAccessPointName(ssid, productId_);
}

// Monitoring is started only if it is not running yet, and this class does not stop it when it
// goes.
void KZDeviceBindConnectKZWifiVC::viewDidLoad() {
  navigationItem().setTitle(std::string("设备配网"));
  setupSubviews();
  auto& reachability = KZNetworkReachabilityManager::sharedManager();
  if (!reachability.isMonitoring()) reachability.startMonitoring();
}

void KZDeviceBindConnectKZWifiVC::setupSubviews() {
  auto root = view();
  root->setBackgroundColor(ui::Color::hex("FFFFFF"));
  const ui::Font font = kzbind::regularFont(14);
  const ui::Color black = ui::Color::hex("000000");
  // Product id "ab1" gives a text naming networks that begin with "smart-ab1"; without an id it
  // names just "smart".
  const std::string first = nonEmpty(productId_)
                                ? platform::format("请到设置中，设置连接“smart-%@”开头的Wi-Fi", *productId_)
                                : std::string("请到设置中，设置连接“smart”开头的Wi-Fi");
  // Both labels are sized to their text here, because layoutElements reads those sizes back and
  // only moves the labels.
  textLabel1_ = kzbind::sizedLabel(first, font, black, ui::TextContainer::unbounded(), ui::TextAlignment::Center);
  textLabel2_ = kzbind::sizedLabel("连接后返回卡祖智能App", font, black, ui::TextContainer::unbounded(),
                                   ui::TextAlignment::Center);
  root->addSubview(textLabel1_);
  root->addSubview(textLabel2_);

  imageView_ = ui::ImageView::make(kzbind::bundleImage("connectKZWifit"));
  imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  root->addSubview(imageView_);

  conformBtn_ = ui::Button::make(ui::Rect{});
  conformBtn_->setTitle(std::string("去配Wi-Fi"));
  conformBtn_->setTitleColor(black);
  conformBtn_->titleLabel()->setFont(font);
  // Made with an empty frame, since the button has no width until layoutElements has run; the real
  // frame is set at the end of this method.
  auto topLine = kzbind::separatorLine({});
  topLine->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
  conformBtn_->addSubview(topLine);
  conformBtn_->addTarget(std::static_pointer_cast<KZDeviceBindConnectKZWifiVC>(shared_from_this()),
                         &KZDeviceBindConnectKZWifiVC::conformBtnClick, ui::ControlEvent::TouchUpInside);
  root->addSubview(conformBtn_);
  layoutElements();
  topLine->setFrame({0, 0, conformBtn_->frame().size.width, 1});
}

// Places the views from top to bottom, each below the former one's lower edge, so the order of
// these lines matters. The button is measured from the bottom of the bounds instead, which is why
// each layout pass runs this again.
void KZDeviceBindConnectKZWifiVC::layoutElements() {
  const ui::Rect bounds = view()->bounds();
  const double W = bounds.size.width;
  const ui::Size s1 = textLabel1_->frame().size, s2 = textLabel2_->frame().size;
  textLabel1_->setFrame({(W - s1.width) / 2, D(120), s1.width, s1.height});
  textLabel2_->setFrame({(W - s2.width) / 2, textLabel1_->frame().maxY() + D(5), s2.width, s2.height});
  imageView_->setFrame({D(75) * 0.5, textLabel2_->frame().maxY() + D(60), D(300), D(300)});
  conformBtn_->setFrame({0, bounds.size.height - D(50), W, D(50)});
}

void KZDeviceBindConnectKZWifiVC::viewDidLayoutSubviews() {
  // The button is the last of the four views to be made, so once it exists the labels and the
  // image do too.
  if (conformBtn_) layoutElements();
}

void KZDeviceBindConnectKZWifiVC::viewWillAppear(bool) {
  auto& center = platform::NotificationCenter::defaultCenter();
  // The observers and the static timer hold the screen weakly; a strong pointer in the timer would
  // keep the screen alive for as long as the timer is there.
  std::weak_ptr<ViewController> weak = weak_from_this();
  // Turns a member function into a notification callback that does nothing once the screen is
  // gone.
  auto on = [weak](void (KZDeviceBindConnectKZWifiVC::*handler)()) {
    return [weak, handler](const platform::Notification&) {
      if (auto self = std::static_pointer_cast<KZDeviceBindConnectKZWifiVC>(weak.lock())) ((*self).*handler)();
    };
  };
  observations_.emplace_back(center.addObserver(ui::kApplicationDidBecomeActiveNotification,
                                                on(&KZDeviceBindConnectKZWifiVC::didBecomeActive)));
  observations_.emplace_back(center.addObserver(ui::kApplicationDidEnterBackgroundNotification,
                                                on(&KZDeviceBindConnectKZWifiVC::didEnterBackground)));
  // At most one timer is kept for all instances; one that is already there stays, with its own
  // target.
  if (!checkWifiTimer) {
    checkWifiTimer = platform::Timer::scheduled(
        2.0, true,
        [weak](platform::Timer&) {
          if (auto self = std::static_pointer_cast<KZDeviceBindConnectKZWifiVC>(weak.lock()))
            self->checkSSIDWithIsFromBackground(false);
        },
        platform::kCommonRunLoopModes);
  }
}

void KZDeviceBindConnectKZWifiVC::viewWillDisappear(bool) {
  observations_.clear();
  // Besides stopping the ticks, the pointer must become null: viewWillAppear starts a new timer
  // only then, and isChecking reports it.
  if (checkWifiTimer) {
    checkWifiTimer->invalidate();
    checkWifiTimer.reset();
  }
}

void KZDeviceBindConnectKZWifiVC::didEnterBackground() { isBackgroundFlag = true; }

void KZDeviceBindConnectKZWifiVC::didBecomeActive() {
  // The flag has to be cleared first, or the check on the next line would return at once.
  isBackgroundFlag = false;
  checkSSIDWithIsFromBackground(true);
}

// Takes the lock, compares the current name and then releases the lock in one of two ways: at once
// after a miss, one second later after a match. With a match at 0 s, a return to the foreground at
// 0.5 s is ignored, so it cannot push a second screen.
void KZDeviceBindConnectKZWifiVC::checkSSIDWithIsFromBackground(bool fromBackground) {
  if (pushLockFlag || isBackgroundFlag) return;
  pushLockFlag = true;
  if (checkSSID(kzbind::currentWifiName())) {
    if (auto navigation = navigationController()) {
      navigation->pushViewController(
          std::make_shared<KZDeviceBindAddWifiDeviceVC>(wifiName_, wifiPwd_, configKey_, productId_, deviceImage_,
                                                        deviceName_, isSoftAp_),
          true);
    }
    // A second match right after the push must not push the discovery screen again.
    platform::DispatchQueue::main().after(1.0, [] { pushLockFlag = false; });
    // Leaves with the lock still set; the delayed block above is what releases it on this path.
    return;
  }
  // Timer ticks miss silently, otherwise the notice would come up every two seconds while the user
  // is still choosing a network.
  if (fromBackground) {
    kzbind::showNotice(kzbind::noticeView(*this),
                       platform::format("请链接\"smart-%@\"开头的WIFI网络", productId_.value_or("")));
  }
  pushLockFlag = false;
}

void KZDeviceBindConnectKZWifiVC::conformBtnClick(ui::Button&) { kzbind::openWifiSettings(); }
