/*
 * Connects the device code to configuration, cloud requests and reachability. A request goes to
 * the installed handler if there is one, on the caller's thread, and otherwise to KZRequest by way
 * of the main thread. The handler slot is shared by all callers and guarded by a mutex.
 */
#include "KZDeviceCloud.h"

#include <mutex>

#include "KZNetworkReachabilityManager.h"
#include "KZRequest.h"
#include "platform/DispatchQueue.h"
#include "platform/MainThread.h"
#include "platform/RunLoop.h"

namespace {
std::mutex handlerMutex;
KZDeviceCloud::RequestHandler& handlerSlot() {
  // Never deleted, so the slot outlives static destruction at exit.
  static auto* handler = new KZDeviceCloud::RequestHandler();
  return *handler;
}
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }
}  // namespace

bool KZDeviceCloud::isReady() {
  auto& config = KZConfig_Private::sharedConfig();
  return present(config.clientId()) && present(config.clientKey()) && present(config.appId()) &&
         present(config.appKey());
}

bool KZDeviceCloud::hasLogin() { return present(KZConfig_Private::sharedConfig().token()); }

std::unique_ptr<KZConfig_Private> KZDeviceCloud::getConfigCopy() { return KZConfig_Private::sharedConfig().copy(); }

void KZDeviceCloud::request(const std::string& functionId, const nlohmann::json& params,
                            const std::vector<std::string>& signKeys, DidFinish didFinish, DidCancel didCancel) {
  RequestHandler handler;
  {
    // Only the copy is made under the lock. The handler runs after its release, so it can call
    // request() or setRequestHandler() without deadlocking.
    std::lock_guard lock(handlerMutex);
    handler = handlerSlot();
  }
  if (handler) {
    handler(functionId, params, signKeys, std::move(didFinish), std::move(didCancel));
    return;
  }
  // Captures by value, since the caller's references may be gone when the main thread runs this.
  auto send = [functionId, params, signKeys, didFinish = std::move(didFinish), didCancel = std::move(didCancel)] {
    KZRequest::request(
        functionId, params, signKeys,
        [didFinish](const nlohmann::json& result, const std::optional<platform::Error>& error) {
          // A JSON null reaches the caller as no result, so callers need to test only the
          // optional.
          if (didFinish) didFinish(result.is_null() ? std::nullopt : std::optional<nlohmann::json>(result), error);
        },
        didCancel);
  };
  // The request layer belongs to the main thread.
  platform::runOnMainThread(std::move(send));
}

void KZDeviceCloud::setRequestHandler(RequestHandler handler) {
  std::lock_guard lock(handlerMutex);
  handlerSlot() = std::move(handler);
}

int64_t KZDeviceCloud::reachabilityStatus() {
  return KZNetworkReachabilityManager::sharedManager().networkReachabilityStatus();
}

void KZDeviceCloud::startReachability() {
  auto& manager = KZNetworkReachabilityManager::sharedManager();
  // Leaves a monitor that is already running alone, so repeated calls do not start it again.
  if (!manager.isMonitoring()) manager.startMonitoring();
}

const char* KZDeviceCloud::reachabilityNotification() { return KZNetworkingReachabilityDidChangeNotification; }
