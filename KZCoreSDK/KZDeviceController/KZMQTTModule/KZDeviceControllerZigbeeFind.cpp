// ZigBee sub-device finding: an "add" request to the gateway on "manage", then the first
// "manage" report of a device of the expected product.
#include "KZDeviceCloud.h"
#include "KZDeviceController.h"
#include "KZDeviceControllerState.h"
#include "KZLog.h"
#include "platform/Format.h"

namespace {
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }
}  // namespace

void KZDeviceController::findZigbeeDevice(const std::optional<std::string>& moduleId,
                                          const std::optional<std::string>& productId,
                                          const std::optional<std::string>& deviceId,
                                          const std::shared_ptr<KZFindDeviceDelegate>& delegate) {
  // Runs before the checks, so a call with bad arguments still ends the find in progress.
  endFindDevice();
  std::optional<platform::Error> error;
  auto config = KZDeviceCloud::getConfigCopy();
  // The first failing check decides the error: with both moduleId and deviceId empty, the moduleId
  // one is reported.
  if (!present(moduleId)) {
    error = platform::Error{"valueError", -1, {{"msg", "moduleId 无效"}}};
  } else if (!present(productId)) {
    error = platform::Error{"valueError", -1, {{"msg", "productId 无效"}}};
  } else if (!present(deviceId)) {
    error = platform::Error{"valueError", -1, {{"msg", "deviceId 无效"}}};
  } else if (!present(config->clientId()) || !present(config->token())) {
    error = platform::Error{"statusError", -1, {{"msg", "SDK未初始化"}}};
  }
  // Nothing has been stored at this point, so findZB_ProductId stays empty and incoming reports
  // are ignored. The error reaches the delegate on a later turn of the main queue, not from inside
  // this call.
  if (error) {
    std::weak_ptr<KZFindDeviceDelegate> weakDelegate = delegate;
    platform::DispatchQueue::main().async([weakDelegate, error] {
      auto d = weakDelegate.lock();
      if (d && d->answers(KZFindDeviceDelegate::Op::FindDevice)) d->findDevice(std::nullopt, error);
    });
    return;
  }
  // Set before the request is published, so that a report answering it finds the product to match.
  // The dereferences below rely on the checks above.
  state_->findZB_ModuleId = moduleId;
  state_->findZB_ProductId = productId;
  state_->findDeviceDelegate = delegate;
  state_->findedDevices.clear();
  const nlohmann::json request = {{"moduleId", *moduleId},  {"protocolVersion", "1.0.0"},
                                  {"type", "add"},          {"productId", *productId},
                                  {"receiveId", *deviceId}, {"senderId", *config->clientId()}};
  KZLOG(3, "%@", platform::jsonText(request));
  publishJsonObject(request, 1);  // its outcome does not affect the find
}

void KZDeviceController::handleZigbeeFindAction(const nlohmann::json& report) {
  auto& s = *state_;
  // findZB_ProductId doubles as the sign that a ZigBee find is running; every reset clears it.
  if (!s.findZB_ProductId || !report.is_object()) return;
  auto product = report.find("productId");
  if (product == report.end() || product->is_null()) return;
  // Written as text, so the number 42 and the text "42" match.
  const std::string received = product->is_string() ? product->get<std::string>() : platform::jsonText(*product);
  if (received != *s.findZB_ProductId) return;
  const auto deviceId = report.value("deviceId", nlohmann::json());
  for (const auto& found : s.findedDevices)
    if (found.value("deviceId", nlohmann::json()) == deviceId) return;
  s.findedDevices.push_back(report);
  // The delegate and report are captured directly, with no generation check as in discoverDevice:
  // the reset below raises the number before this block runs, and the check would drop the result.
  std::weak_ptr<KZFindDeviceDelegate> weakDelegate = s.findDeviceDelegate;
  platform::DispatchQueue::main().async([weakDelegate, report] {
    auto d = weakDelegate.lock();
    if (d && d->answers(KZFindDeviceDelegate::Op::FindDevice)) d->findDevice(report, std::nullopt);
  });
  // Ends the find at the first match, so a second report of the same product stops at the
  // findZB_ProductId check.
  endFindDevice();
}
