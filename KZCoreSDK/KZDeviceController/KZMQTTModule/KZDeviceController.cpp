/*
 * Ties the broker link, the observers and the device set-up routines together. makeWithLink()
 * creates the controller, then start() hooks it to the link through a relay and to reachability
 * changes, both holding it weakly. Status events hop to the main queue and go from there to the
 * observers. The observer list is copied and replaced on every change, so a delivery can walk its
 * own version meanwhile. getRandomNumber() also supplies the message ids for publishJsonObject().
 */
#include "KZDeviceController.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cinttypes>
#include <mutex>

#include "KZDevFind.h"
#include "KZDeviceCloud.h"
#include "KZDeviceControllerState.h"
#include "KZLocalNetworkInfo.h"
#include "KZLog.h"
#include "KZSoftAp.h"
#include "MQTTManager.h"
#include "platform/JsonLimits.h"
#include "platform/MainThread.h"
#include "platform/RunLoop.h"
#include "platform/ThreadConfinement.h"

// Stands between the link and the controller. It locks the weak pointer for each call, so the
// controller stays alive while it handles an event, and events after its end are dropped.
class KZDeviceController::State::Relay : public MQTTManagerDelegate {
 public:
  explicit Relay(std::weak_ptr<KZDeviceController> controller) : controller_(std::move(controller)) {}
  void mqttManagerDidReceiveMessage(const nlohmann::json& message, const std::string& topic) override {
    if (auto c = controller_.lock()) c->mqttManagerDidReceiveMessage(message, topic);
  }
  void mqttManagerDidChangeStatus(int64_t status, int64_t event, const std::optional<platform::Error>& error) override {
    if (auto c = controller_.lock()) c->mqttManagerDidChangeStatus(status, event, error);
  }

 private:
  std::weak_ptr<KZDeviceController> controller_;
};

namespace {

uint32_t strongRandom32() {
  uint32_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    // OpenSSL's generator does not fail once seeded; never fall back to a weak source silently.
    KZLOG(1, "%@", "strong random source failed");
  }
  return value;
}

}  // namespace

KZDeviceController& KZDeviceController::sharedController() {
  // The holder is never deleted, so the returned reference stays valid until the process ends. The
  // static's initializer runs once even when several threads make the first call.
  static std::shared_ptr<KZDeviceController>* shared = [] {
    auto link = MQTTManager::sharedLaunchManager();
    return new std::shared_ptr<KZDeviceController>(makeWithLink(link));
  }();
  return **shared;
}

std::shared_ptr<KZDeviceController> KZDeviceController::makeWithLink(std::shared_ptr<KZBrokerLink> link) {
  static std::once_flag reachabilityOnce;
  // Once per process, however many controllers are made.
  std::call_once(reachabilityOnce, [] { KZDeviceCloud::startReachability(); });
  std::shared_ptr<KZDeviceController> controller(new KZDeviceController(std::move(link)));
  // Needs the shared owner created above: inside the constructor weak_from_this() would still be
  // empty, and the relay and the observer block would never reach the controller.
  controller->start();
  return controller;
}

KZDeviceController::KZDeviceController(std::shared_ptr<KZBrokerLink> link)
    : link_(std::move(link)), state_(std::make_unique<State>()) {
  // Both routines capture nothing of the controller. The C pointers they pass on are valid only as
  // long as the strings given to the call.
  state_->softApRoutine = [](const std::string& address, const std::string& ssid, const std::string& password,
                             const std::string& clientId, const std::string& checkCode) {
    start_softap_app(address.c_str(), ssid.c_str(), password.c_str(), clientId.c_str(), checkCode.c_str(), "", "");
  };
  state_->scanRoutine = [](const std::string& address, const std::string& productId, const std::string& mac) {
    send_devfind(address.c_str(), productId.c_str(), mac.c_str());
  };
}

KZDeviceController::~KZDeviceController() {
  if (state_->networkWatch) state_->networkWatch->invalidate();
}

void KZDeviceController::start() {
  // The state owns the relay, because the link takes only a weak pointer; without this owner the
  // relay would be gone when start() returns.
  state_->relay = std::make_shared<State::Relay>(weak_from_this());
  link_->setDelegate(state_->relay);
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  state_->reachabilityToken = platform::ObserverToken(platform::NotificationCenter::defaultCenter().addObserver(
      KZDeviceCloud::reachabilityNotification(), [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->reachabilityStatusChanged();
      }));
  installBridgeHandlers();
}

void KZDeviceController::connect() { link_->makeMQTTLink(); }

void KZDeviceController::disconnect() { link_->mqttDisconnect(); }

std::optional<platform::Error> KZDeviceController::linkError() const { return link_->lastFailure(); }

int64_t KZDeviceController::status() const {
  // As unsigned, a negative status becomes a huge number, so the one comparison lets through 0 to
  // 2 and turns everything else into -1.
  const uint64_t status = static_cast<uint64_t>(link_->status());
  return status < 3 ? static_cast<int64_t>(status) : -1;
}

// Any thread: the observer table itself is changed on the main thread.
void KZDeviceController::registDelegate(std::shared_ptr<KZDeviceControllerDelegate> observer) {
  if (!observer) return;
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  platform::runOnMainThread([weak, observer = std::move(observer)] {
    auto self = weak.lock();
    if (!self) return;
    KZ_ASSERT_MAIN_THREAD();  // the observer table
    auto& list = self->state_->delegates;
    // A second registration of the same observer changes nothing, so one unregistDelegate() is
    // enough to remove it.
    if (std::find(list->begin(), list->end(), observer) != list->end()) return;
    // Changes a copy and swaps it in: a delivery in progress keeps iterating over the old list,
    // even if an observer registers another from its callback. The list holds observers strongly,
    // so they live at least until they are unregistered.
    auto next = std::make_shared<State::Observers>(*list);
    next->push_back(observer);
    list = std::move(next);
  });
}

void KZDeviceController::unregistDelegate(const std::shared_ptr<KZDeviceControllerDelegate>& observer) {
  if (!observer) return;
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  platform::runOnMainThread([weak, observer] {
    auto self = weak.lock();
    if (!self) return;
    KZ_ASSERT_MAIN_THREAD();  // the observer table
    auto& list = self->state_->delegates;
    if (std::find(list->begin(), list->end(), observer) == list->end()) return;
    // Also a new list, so a delivery already under way may still call the removed observer, which
    // the old list keeps alive until then.
    auto next = std::make_shared<State::Observers>();
    for (auto& o : *list)
      if (o != observer) next->push_back(o);
    list = std::move(next);
  });
}

void KZDeviceController::mqttManagerDidChangeStatus(int64_t, int64_t event, const std::optional<platform::Error>&) {
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  platform::DispatchQueue::main().async([weak, event] {
    auto self = weak.lock();
    if (!self) return;
    auto observers = self->state_->delegates;  // the list as it stands when the delivery begins
    for (auto& observer : *observers) {
      // The status is read at delivery, while the event is the one that caused it, so the status
      // can already be newer than the event.
      if (observer->answers(KZDeviceControllerDelegate::Op::StatusChanged))
        observer->deviceControllerStatusChanged(self->status(), event);
    }
  });
}

// Both ends are included: for 5 and 9 the span is 5, the remainder 0 to 4 and the result 5 to 9.
// Callers pass a no greater than b.
int64_t KZDeviceController::getRandomNumber(int64_t a, int64_t b) {
  // Computed in unsigned arithmetic so that no range overflows.
  const uint64_t span = static_cast<uint64_t>(b) - static_cast<uint64_t>(a) + 1;
  // The full 64-bit range wraps the span to 0, which must not reach the remainder operation.
  const uint64_t r = span == 0 ? strongRandom32() : strongRandom32() % span;
  return static_cast<int64_t>(static_cast<uint64_t>(a) + r);
}

std::string KZDeviceController::makeCheckCode() {
  // Six digits drawn uniformly; the absolute value of a signed draw could overflow.
  char text[8];
  // Leading zeros are kept, so 42 becomes 000042; six digits and the terminator fit the buffer.
  std::snprintf(text, sizeof text, "%06" PRId64, getRandomNumber(0, 999999));
  return text;
}

std::optional<nlohmann::json> KZDeviceController::dictionaryWithJsonString(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  // Accepts any JSON value, so [1] comes back as an array; a caller that needs an object must
  // check for it.
  auto parsed = platform::parseJsonBounded(*text);
  if (parsed.is_discarded()) {
    KZLOG(1, "json解析失败：%@", "not JSON, or nested too deep");
    return std::nullopt;
  }
  return parsed;
}

std::optional<std::string> KZDeviceController::GetWifiName() { return KZLocalNetworkInfo::GetWifiName(); }

nlohmann::json KZDeviceController::getGatewayIpForCurrentWiFi() {
  return KZLocalNetworkInfo::getGatewayIpForCurrentWiFi();
}

void KZDeviceController::forceMakeCurrentWifiReachable() {
  // Read before the activation, so both log lines name the network found at the start; a missing
  // name is logged as empty text.
  const auto name = GetWifiName().value_or("");
  if (KZLocalNetworkInfo::forceMakeCurrentWifiReachable()) {
    KZLOG(3, " >>>> 强制激活wifi %@ 成功 <<<<", name);
  } else {
    KZLOG(3, " >>>> !!!! 强制激活wifi %@ 失败 !!!! <<<<", name);
  }
}
