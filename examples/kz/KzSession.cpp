#include "KzSession.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "KZDeviceController.h"
#include "KZManager.h"
#include "KZNetworkReachabilityManager.h"
#include "KZRequest.h"
#include "KZRequestErrors.h"
#include "KzCommand.h"
#include "platform/Clock.h"
#include "platform/Directories.h"
#include "platform/Error.h"
#include "platform/HttpSession.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"

namespace kz {

namespace {

// Remembers the link's last status report for the waits below.
class LinkWatcher final : public KZDeviceControllerDelegate {
 public:
  bool answers(Op op) const override { return op == Op::StatusChanged; }
  void deviceControllerStatusChanged(int64_t status, int64_t event) override {
    lastStatus = status;
    lastEvent = event;
    // Refused (1), or failures the link gave up on (3 to 5).
    if (event == 1 || (event >= 3 && event <= 5)) failed = true;
  }
  int64_t lastStatus = -1;
  int64_t lastEvent = -1;
  bool failed = false;
};

// Keeps the last snapshot message each device sent.
class SnapshotWatcher final : public KZDeviceControllerDelegate {
 public:
  bool answers(Op op) const override { return op == Op::ReceiveMsg; }
  void deviceControllerReceiveMsg(const nlohmann::json& msg, int64_t topic) override {
    if (topic == 3 && msg.is_object() && msg.contains("senderId") && msg["senderId"].is_string())
      last[msg["senderId"].get<std::string>()] = msg;
  }
  std::map<std::string, nlohmann::json> last;
};

// The last failure the kit announced with kNotification_Exception while it lives.
class ExceptionWatcher {
 public:
  ExceptionWatcher()
      : token_(platform::NotificationCenter::defaultCenter().addObserver(
            kNotification_Exception, [this](const platform::Notification& n) {
              if (n.userInfo.is_object() && n.userInfo.contains("data"))
                if (auto error = KZErrorFromJSON(n.userInfo["data"])) last = error;
            })) {}
  std::optional<platform::Error> last;

 private:
  platform::ObserverToken token_;
};

}  // namespace

std::optional<platform::Error> callCloud(const std::string& functionId, const nlohmann::json& params,
                                         const std::vector<std::string>& sign, nlohmann::json* data,
                                         double timeoutSeconds) {
  bool answered = false;
  std::optional<platform::Error> problem;
  KZRequest::request(
      functionId, params, sign,
      [&](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        answered = true;
        problem = error;
        if (!error && data && result.is_object() && result.contains("data")) *data = result["data"];
      },
      [&] {
        answered = true;
        problem = kzError(kExitFailure, functionId + " was cancelled");
      });
  if (!platform::RunLoop::main().runUntil([&] { return answered; }, timeoutSeconds))
    return kzError(kExitNetwork, functionId + " did not answer");
  return problem;
}

ControlOutcome sendControl(const std::string& deviceId, const std::string& key, const nlohmann::json& value,
                           double timeoutSeconds) {
  auto& controller = KZDeviceController::sharedController();
  auto watcher = std::make_shared<SnapshotWatcher>();
  controller.registDelegate(watcher);
  ControlOutcome outcome;
  bool settled = false;
  controller.publishJsonObject(nlohmann::json{{"command", {{key, value}}}, {"receiveId", deviceId}}, 2)
      .then([&](const nlohmann::json&) {
        if (auto it = watcher->last.find(deviceId); it != watcher->last.end()) outcome.snapshot = it->second;
        settled = true;
      })
      .fail([&](const platform::Error& error) {
        outcome.error = error;
        settled = true;
      });
  // The controller fails the command itself after its 5 s limit; this wait is only a guard.
  platform::RunLoop::main().runUntil([&] { return settled; }, timeoutSeconds);
  controller.unregistDelegate(watcher);
  if (!settled)
    outcome.error = kzError(kExitDeviceSilent, "no answer to the command");
  else if (!outcome.error && !outcome.snapshot)
    outcome.error = kzError(kExitFailure, "the command was answered but no snapshot was seen");
  return outcome;
}

// Settings that are set but would silently do the wrong thing.
static std::optional<platform::Error> usableSettingsProblem() {
  auto& settings = platform::Settings::shared();
  // Without usable folders there is no key store, so no device identifier for the cloud.
  if (auto problem = platform::Directories::problem())
    return kzError(kExitSettings, "KZ_DATA_DIR is not usable: " + *problem);
  if (!platform::HttpSession::allowsTransport(settings.value("KZ_BASE_URL")))
    return kzError(kExitSettings,
                   "KZ_BASE_URL is plain http to another machine, which would send the token in clear: use https, "
                   "or set KZ_ALLOW_INSECURE_HTTP=1");
  // The TLS library opens the CA file blocking: a FIFO there would hang the request for good.
  // A missing file is the kit's to report (no trusted anchors).
  if (auto ca = settings.get("KZ_CA_FILE"); ca && !ca->empty() && std::filesystem::exists(*ca)) {
    if (auto problem = platform::regularFileProblem(*ca))
      return kzError(kExitSettings, "KZ_CA_FILE is not usable: " + *problem);
  }
  return std::nullopt;
}

std::optional<platform::Error> readKitSettings(KitSettings& out, bool needToken) {
  auto& settings = platform::Settings::shared();
  out.appId = settings.value("KZ_APP_ID");
  out.appKey = settings.value("KZ_APP_KEY");
  out.token = settings.value("KZ_TOKEN");
  std::string missing;
  if (settings.value("KZ_BASE_URL").empty()) missing += " KZ_BASE_URL";
  if (out.appId.empty()) missing += " KZ_APP_ID";
  if (out.appKey.empty()) missing += " KZ_APP_KEY";
  if (needToken && out.token.empty()) missing += " KZ_TOKEN";
  if (missing.empty()) return usableSettingsProblem();
  // The built-in base URL is a placeholder that no cloud answers: say so rather than fail on it.
  return kzError(kExitSettings, "missing settings:" + missing +
                                    " (environment variables or flags; kz demo --keep prints a working set)");
}

std::optional<platform::Error> initialiseKit(const KitSettings& settings, double timeoutSeconds) {
  ExceptionWatcher exceptions;
  std::optional<bool> answer;
  KZManager::sharedManager().initialWithAppId(settings.appId, settings.appKey, [&](bool ok) { answer = ok; });
  if (!platform::RunLoop::main().runUntil([&] { return answer.has_value(); }, timeoutSeconds))
    return kzError(kExitNetwork, "the initialisation handshake did not answer in time");
  if (*answer) return std::nullopt;
  if (exceptions.last) return exceptions.last;
  return kzError(kExitCloudRefused, "the initialisation handshake failed");
}

double linkWaitSeconds() {
  const std::string text = platform::Settings::shared().value("KZ_LINK_TIMEOUT");
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || !end || *end != '\0' || !(seconds > 0) || seconds > kMaximumLinkWait) return kDefaultLinkWait;
  return seconds;
}

std::optional<platform::Error> connectBrokerLink(const KitSettings& settings, double timeoutSeconds) {
  if (timeoutSeconds <= 0) timeoutSeconds = linkWaitSeconds();
  auto& controller = KZDeviceController::sharedController();
  auto watcher = std::make_shared<LinkWatcher>();
  controller.registDelegate(watcher);
  KZManager::sharedManager().loginWithToken(settings.token);
  // A failure the link retries is not reported; once it has stood for a while without the link
  // coming up, it is the answer.
  constexpr double kRetriedFailureGrace = 3;
  auto& clock = platform::Clock::current();
  std::optional<double> failingSince;
  bool up = platform::RunLoop::main().runUntil(
      [&] {
        if (controller.status() == KZDeviceLinkStatusConnected) return true;
        if (watcher->failed) return true;
        if (KZNetworkReachabilityManager::sharedManager().networkReachabilityStatus() == 0) return true;
        if (!controller.linkError()) {
          failingSince.reset();
        } else if (!failingSince) {
          failingSince = clock.monotonic();
        } else if (clock.monotonic() - *failingSince >= kRetriedFailureGrace) {
          return true;
        }
        return false;
      },
      timeoutSeconds);
  controller.unregistDelegate(watcher);
  if (up && controller.status() == KZDeviceLinkStatusConnected) return std::nullopt;
  char waited[32];
  std::snprintf(waited, sizeof waited, "%g", timeoutSeconds);
  const std::string ranOut = std::string("the broker link did not come up within ") + waited + " s";
  if (auto error = controller.linkError()) {
    // The last failure is still the best answer, but the reader learns that the wait ran out
    // rather than the failure standing on its own.
    if (!up) error->userInfo[platform::kLocalizedDescriptionKey] = error->description() + " (" + ranOut + ")";
    return error;
  }
  if (KZNetworkReachabilityManager::sharedManager().networkReachabilityStatus() == 0)
    return kzError(kExitNetwork, "the network is reported unreachable (see KZ_REACHABILITY)");
  return kzError(kExitBroker, ranOut + " (last status " + std::to_string(watcher->lastStatus) + ", event " +
                                  std::to_string(watcher->lastEvent) + ")");
}

}  // namespace kz
