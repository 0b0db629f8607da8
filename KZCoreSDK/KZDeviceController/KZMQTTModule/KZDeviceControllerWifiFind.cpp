// Wi-Fi device finding: optional soft-AP provisioning, the network watch, then repeated LAN
// scans and a cloud poll until a device passes the acceptance rules.
#include <algorithm>
#include <cctype>

#include "KZDeviceCloud.h"
#include "KZDeviceController.h"
#include "KZDeviceControllerState.h"
#include "KZDeviceFindCallbacks.h"
#include "KZLocalNetworkInfo.h"
#include "KZLog.h"
#include "KZLogRedaction.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "platform/RunLoop.h"

namespace {

constexpr double kNetworkWatchInterval = 1.0;
constexpr double kStepDelay = 1.0;  // soft-AP to search, search to first scan, scan to scan
constexpr double kPollInterval = 3.0;

// The unsigned char parameter matters: std::toupper is undefined for negative values, which a
// plain char can give for non-ASCII bytes in a Wi-Fi name.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

// A string comes back bare, while JSON text would put quotes around it and break comparisons: the
// string "42" and the number 42 both give 42. Null, also used for a missing key, gives "(null)".
std::string asText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "(null)";
  return platform::jsonText(value);
}

// The empty check is needed because all_of is true for an empty range: "000" gives true, "" gives
// false.
bool onlyZeros(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; });
}

std::string broadcastAddress() { return KZLocalNetworkInfo::broadcastAddress(); }

}  // namespace

// The handlers hold the controller weakly, so an installed handler does not keep it alive and a
// late report finds nothing to call. Null soft-AP strings become empty ones, which softApResult
// refuses; a null scan text is dealt with in devFindCallBack.
void KZDeviceController::installBridgeHandlers() {
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  KZDeviceFindCallbacks::setSoftApHandler([weak](const char* mac, const char* productId) {
    if (auto self = weak.lock()) self->softApCallBack(mac ? mac : "", productId ? productId : "");
  });
  KZDeviceFindCallbacks::setDevFindHandler([weak](int32_t result, const char* text) {
    if (auto self = weak.lock()) self->devFindCallBack(result, text);
  });
}

// The generation is read before the hop to the main queue. Read later, it could already be the
// number of a newer routine, and an old answer would pass as belonging to the new find.
void KZDeviceController::softApCallBack(const std::string& mac, const std::string& productId) {
  const uint64_t generation = state_->softApGeneration.load();
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  platform::DispatchQueue::main().async([weak, generation, mac, productId] {
    if (auto self = weak.lock()) self->softApResult(generation, mac, productId);
  });
}

// A negative result carries no device and marks the end of a scan, so it is forwarded without
// looking at the text. Otherwise the text is copied and parsed here, before the hop, and anything
// but a JSON object is dropped. As in softApCallBack, the generation is taken first.
void KZDeviceController::devFindCallBack(int32_t result, const char* text) {
  const uint64_t generation = state_->scanGeneration.load();
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  if (result < 0) {
    platform::DispatchQueue::main().async([weak, generation, result] {
      if (auto self = weak.lock()) self->receiveDeviceEvent(generation, std::nullopt, result);
    });
    return;
  }
  const std::string payload = text ? text : "";
  auto device = dictionaryWithJsonString(payload);
  // A device's answer may echo the check code: the log shows it masked.
  KZLOG(3, " >>>> 收到原始coap = %@ <<<< ",
        device ? platform::jsonText(KZLogRedaction::redacted(*device)) : platform::format("%lu bytes", payload.size()));
  if (!device || !device->is_object()) return;
  platform::DispatchQueue::main().async([weak, generation, device, result] {
    if (auto self = weak.lock()) self->receiveDeviceEvent(generation, device, result);
  });
}

void KZDeviceController::findWifiDevice(const std::optional<std::string>& wifiName,
                                        const std::optional<std::string>& wifiPwd,
                                        const std::optional<std::string>& configKey,
                                        const std::optional<std::string>& productId, bool isSoftAp,
                                        const std::shared_ptr<KZFindDeviceDelegate>& delegate) {
  // Must come before the fields are filled, since it clears most of them and raises the generation
  // that the steps below capture.
  endFindDevice();
  auto& s = *state_;
  s.wifiName = wifiName;
  s.wifiPwd = wifiPwd;
  s.configKey = configKey;
  s.wifiProductId = productId;
  s.findDeviceDelegate = delegate;
  s.findSoftApDevice = isSoftAp;
  s.checkCode = makeCheckCode();
  // In soft-AP mode the status runs from SendingSoftAp through SoftApAnswered to Searching;
  // otherwise it starts at Searching. The check code is set before this point because startSoftAp
  // copies it, and isWaitingForMac must be true by the time softApResult runs or the answer is
  // ignored.
  if (isSoftAp) {
    startNetworkListenTimer();
    s.isWaitingForMac = true;
    startSoftAp();
    changeFindDeviceStatus(KZFindDeviceStatusSendingSoftAp);
  } else {
    discoverWifiDevice();
  }
}

void KZDeviceController::endFindDevice() { resetFindDeviceProps(); }

// Ends whichever find is running, Wi-Fi or ZigBee. Work already queued is not cancelled: raising
// findGeneration makes the delayed Wi-Fi steps and results drop out when they compare their
// number. findDeviceDelegate and findSoftApDevice are left as they are; findWifiDevice sets both
// again.
void KZDeviceController::resetFindDeviceProps() {
  auto& s = *state_;
  ++s.findGeneration;
  s.findZB_ModuleId.reset();
  s.findZB_ProductId.reset();
  s.findedDevices.clear();
  s.wifiName.reset();
  s.wifiPwd.reset();
  s.wifiProductId.reset();
  s.configKey.reset();
  s.findDeviceProductId.reset();
  s.findDeviceMac.reset();
  s.checkCode.reset();
  s.isWaitingForMac = false;
  s.isPulling = false;
  s.nowFindDeviceStatus = KZFindDeviceStatusIdle;  // silently: never reported
  endNetworkListenTimer();
}

std::optional<std::string> KZDeviceController::findDeviceMac() const { return state_->findDeviceMac; }

int64_t KZDeviceController::nowFindDeviceStatus() const { return state_->nowFindDeviceStatus; }

// The delegate is looked up when the notice is delivered, not when the status changes. It receives
// the captured status, so two quick changes are reported as two values even though
// nowFindDeviceStatus already holds the second.
void KZDeviceController::changeFindDeviceStatus(int64_t status) {
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  auto change = [weak, status] {
    auto self = weak.lock();
    if (!self) return;
    self->state_->nowFindDeviceStatus = status;
    // The value just stored goes out on a later turn of the main queue.
    platform::DispatchQueue::main().async([weak, status] {
      auto self = weak.lock();
      if (!self) return;
      auto delegate = self->state_->findDeviceDelegate.lock();
      if (delegate && delegate->answers(KZFindDeviceDelegate::Op::StatusChanged))
        delegate->findDeviceStatusChanged(status);
    });
  };
  platform::runOnMainThread(change);
}

void KZDeviceController::startNetworkListenTimer() {
  // A watch that is still valid is kept, so repeated calls do not leave two timers running.
  if (state_->networkWatch && state_->networkWatch->isValid()) return;
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  state_->networkWatch = platform::Timer::scheduled(
      kNetworkWatchInterval, true,
      [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->reachabilityStatusChanged();
      },
      platform::kCommonRunLoopModes, &platform::RunLoop::main());
}

void KZDeviceController::endNetworkListenTimer() {
  if (state_->networkWatch) state_->networkWatch->invalidate();
  state_->networkWatch.reset();
}

// Runs on each tick of the watch. Being back on the target network is taken as the sign that
// provisioning is over, and the search starts without waiting for a soft-AP answer. Names are
// compared without regard to case: "HomeNet" matches "HOMENET".
void KZDeviceController::reachabilityStatusChanged() {
  KZLOG(3, " >>>> 当前网络状态  %ld <<<< ", static_cast<long>(KZDeviceCloud::reachabilityStatus()));
  if (!state_->isWaitingForMac) return;
  auto current = GetWifiName();
  if (current && state_->wifiName && upper(*current) == upper(*state_->wifiName)) {
    KZLOG(3, "%@", " >>>> 网络环境发生变化，判定为设备启动，发送coap <<<< ");
    discoverWifiDevice();
  }
}

void KZDeviceController::startSoftAp() {
  auto self = shared_from_this();
  const uint64_t generation = state_->findGeneration;
  // The fields belong to the main thread, so they are copied here and the block on the soft-AP
  // queue works on the copies. Missing values become empty strings.
  const std::string ssid = state_->wifiName.value_or("");
  const std::string password = state_->wifiPwd.value_or("");
  const std::string checkCode = state_->checkCode.value_or("");
  state_->softApQueue->async([self, generation, ssid, password, checkCode] {
    const std::string address = broadcastAddress();
    KZLOG(3, " ------- gwIp = %@ -----", address);
    const std::string clientId = KZDeviceCloud::getConfigCopy()->clientId().value_or("");
    // Stored just before the routine starts, on the serial queue. A routine of an earlier find
    // that is still running therefore keeps reporting under its own number until it returns.
    self->state_->softApGeneration = generation;
    self->state_->softApRoutine(address, ssid, password, clientId, checkCode);
  });
}

void KZDeviceController::softApResult(uint64_t generation, const std::string& mac, const std::string& productId) {
  auto& s = *state_;
  // Drops answers of an ended find and those arriving after the search has begun, since
  // discoverWifiDevice clears isWaitingForMac.
  if (generation != s.findGeneration || !s.isWaitingForMac) return;
  // The product must be the requested one, and an answer where both values are all zeros is
  // refused: MAC "000000" with product "000" fails even if "000" was requested. Refused answers
  // are not stored, but the flow still goes on to checkWifiOrResendSoftAp.
  const bool accepted = !mac.empty() && !productId.empty() && s.wifiProductId && productId == *s.wifiProductId &&
                        !(onlyZeros(mac) && onlyZeros(productId));
  if (accepted) {
    s.findDeviceMac = mac;
    s.findDeviceProductId = productId;
    changeFindDeviceStatus(KZFindDeviceStatusSoftApAnswered);
  } else {
    KZLOG(3, "%@", " >>>> softAp timeout <<<<");
  }
  KZLOG(3, " ---- 获取设备mac  %@", s.findDeviceMac.value_or("(null)"));
  KZLOG(3, " ---- 获取设备proId  %@", s.findDeviceProductId.value_or("(null)"));
  checkWifiOrResendSoftAp();
}

void KZDeviceController::checkWifiOrResendSoftAp() {
  auto current = GetWifiName();
  // rfind with position 0 tests the prefix only, so "Smart_12" counts and "MySmart" does not. An
  // unknown network name counts as having left the access point.
  if (current && upper(*current).rfind("SMART", 0) == 0) {
    startSoftAp();  // still on the device's access point
    return;
  }
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  const uint64_t generation = state_->findGeneration;
  platform::DispatchQueue::main().after(kStepDelay, [weak, generation] {
    auto self = weak.lock();
    if (self && generation == self->state_->findGeneration) self->discoverWifiDevice();
  });
}

// Both the network watch and the delayed step after a soft-AP answer may get here; isPulling lets
// the first through and stops the second. The LAN scan and the cloud poll then start together
// after kStepDelay, so with the present values polls go out at 1.0, 4.0, 7.0 and so on.
void KZDeviceController::discoverWifiDevice() {
  auto& s = *state_;
  s.isWaitingForMac = false;
  if (s.isPulling) return;  // the search runs once per find
  s.isPulling = true;
  endNetworkListenTimer();
  changeFindDeviceStatus(KZFindDeviceStatusSearching);
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  const uint64_t generation = s.findGeneration;
  platform::DispatchQueue::main().after(kStepDelay, [weak, generation] {
    if (auto self = weak.lock()) {
      self->startCoap(generation);
      self->gwFindDevice(generation);
    }
  });
}

void KZDeviceController::startCoap(uint64_t generation) {
  endNetworkListenTimer();
  // This check is what stops the scan loop: a restart queued before the find ended, or before a
  // device was accepted, ends here.
  if (generation != state_->findGeneration || !state_->isPulling) {
    KZLOG(3, "%@", " >>>> 结束配网 <<<< ");
    return;
  }
  KZLOG(3, "%@", " >>>> startCoap <<<<");
  auto self = shared_from_this();
  const std::string productId = state_->wifiProductId.value_or("");
  const std::string mac = upper(state_->findDeviceMac.value_or(""));
  state_->scanQueue->async([self, generation, productId, mac] {
    const std::string address = broadcastAddress();
    self->state_->scanGeneration = generation;
    self->state_->scanRoutine(address, productId, mac);
    KZLOG(3, "%@", " >>>> polling end <<<<");
  });
}

// A negative result is what schedules the next scan, after kStepDelay. A refused device schedules
// nothing, so the loop goes on when the scan later reports its end.
void KZDeviceController::receiveDeviceEvent(uint64_t generation, const std::optional<nlohmann::json>& device,
                                            int32_t result) {
  auto& s = *state_;
  if (result < 0) {
    KZLOG(3, "%@", " >>>> coap receive timeout <<<<");
    if (generation != s.findGeneration) return;  // one scan loop per find, none for an ended one
    std::weak_ptr<KZDeviceController> weak = weak_from_this();
    platform::DispatchQueue::main().after(kStepDelay, [weak, generation] {
      if (auto self = weak.lock()) self->startCoap(generation);
    });
    return;
  }
  if (generation != s.findGeneration || !s.isPulling || !device) return;
  KZLOG(3, "-----收到转换过的coap %@", platform::jsonText(KZLogRedaction::redacted(*device)));
  if (!acceptDevice(*device, false)) return;
  s.findedDevices.push_back(*device);
  // Clearing isPulling at once stops further scans, polls and replies while the notice from
  // discoverDevice is still queued; the generation does not change until that notice runs.
  s.isPulling = false;
  discoverDevice(*device, 1);
}

void KZDeviceController::gwFindDevice(uint64_t generation) {
  if (generation != state_->findGeneration || !state_->isPulling) return;
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  KZDeviceCloud::request(
      "device/getDiscovered", {{"checkCode", state_->checkCode.value_or("")}}, {"checkCode"},
      [weak, generation](const std::optional<nlohmann::json>& result, const std::optional<platform::Error>& error) {
        auto self = weak.lock();
        // Checked again because the find may have ended, or a LAN scan may have won, while the
        // request was under way.
        if (!self || generation != self->state_->findGeneration || !self->state_->isPulling) return;
        if (error) {
          KZLOG(1, "%@", error->description());
          return;
        }
        KZLOG(3, "-----收到api入网回调 %@", platform::jsonText(KZLogRedaction::redacted(result.value_or(nullptr))));
        if (!result || !result->is_object()) return;
        auto data = result->find("data");
        if (data == result->end() || !data->is_object()) return;
        if (!self->acceptDevice(*data, true)) return;
        self->state_->isPulling = false;
        self->discoverDevice(*data, 2);
      },
      nullptr);
  // The next poll is queued without waiting for the reply, so a failed request or a refused device
  // does not end the polling.
  platform::DispatchQueue::main().after(kPollInterval, [weak, generation] {
    if (auto self = weak.lock()) self->gwFindDevice(generation);
  });
}

// The device must be a JSON object, which both callers check, because value() throws on other
// types. The product may match either the one reported over soft-AP or the requested one; expected
// serves the log lines. A soft-AP find also requires the known MAC, compared without case.
bool KZDeviceController::acceptDevice(const nlohmann::json& device, bool fromCloud) {
  auto& s = *state_;
  const std::string prefix = fromCloud ? "-----api " : "-----";
  const std::string expected = s.findDeviceProductId.value_or(s.wifiProductId.value_or("(null)"));
  const std::string received = asText(device.value("productId", nlohmann::json()));
  const bool productMatches = (s.findDeviceProductId && received == *s.findDeviceProductId) ||
                              (s.wifiProductId && received == *s.wifiProductId);
  if (!productMatches) {
    KZLOG(3, "%@productId 验证失败 %@ 收到为 %@", prefix, expected, received);
    return false;
  }
  KZLOG(3, "%@productId 验证成功 %@ == %@", prefix, expected, received);
  if (s.findSoftApDevice) {
    const std::string mac = upper(asText(device.value("mac", nlohmann::json())));
    if (!s.findDeviceMac || mac != upper(*s.findDeviceMac)) {
      KZLOG(3, "%@findDeviceMac 验证失败 %@ 收到为 %@", prefix, s.findDeviceMac.value_or("(null)"), mac);
      return false;
    }
    KZLOG(3, "%@findDeviceMac 验证成功 %@ == %@", prefix, *s.findDeviceMac, mac);
  }
  // The list is filled from LAN answers and not from cloud ones. Two answers without a deviceId
  // count as duplicates, as both read as null.
  if (!fromCloud) {
    const auto id = device.value("deviceId", nlohmann::json());
    for (const auto& found : s.findedDevices) {
      if (found.value("deviceId", nlohmann::json()) == id) {
        KZLOG(3, "-----已经收到重复的device -> %@",
              platform::jsonText(KZLogRedaction::redacted(nlohmann::json(s.findedDevices))));
        return false;
      }
    }
  }
  return true;
}

// The find is ended after the delegate call, so findDeviceMac can still be read inside the
// callback. It is ended even when no delegate is left. discoverWay is added to a copy: type 1
// gives "coap", 2 gives "api".
void KZDeviceController::discoverDevice(const nlohmann::json& device, int64_t findType) {
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  const uint64_t generation = state_->findGeneration;
  platform::DispatchQueue::main().async([weak, generation, device, findType] {
    auto self = weak.lock();
    if (!self || generation != self->state_->findGeneration) return;  // the find was ended meanwhile
    auto delegate = self->state_->findDeviceDelegate.lock();
    if (delegate && delegate->answers(KZFindDeviceDelegate::Op::FindDevice)) {
      nlohmann::json found = device;
      found["discoverWay"] = findType == 2 ? "api" : findType == 1 ? "coap" : "unknown";
      delegate->findDevice(found, std::nullopt);
    }
    self->endFindDevice();
  });
}
