#include "KzSession.h"

#include <map>
#include <memory>

#include "KZDeviceController.h"
#include "KZManager.h"
#include "platform/Directories.h"
#include "platform/HttpSession.h"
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
  }
  int64_t lastStatus = -1;
  int64_t lastEvent = -1;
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

}  // namespace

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
    outcome.error = platform::Error("kz", -6, {{"msg", "no answer to the command"}});
  else if (!outcome.error && !outcome.snapshot)
    outcome.error = platform::Error("kz", -9, {{"msg", "the command was answered but no snapshot was seen"}});
  return outcome;
}

std::optional<platform::Error> readKitSettings(KitSettings& out, bool needToken) {
  auto& settings = platform::Settings::shared();
  out.appId = settings.value("KZ_APP_ID");
  out.appKey = settings.value("KZ_APP_KEY");
  out.token = settings.value("KZ_TOKEN");
  // Without usable folders there is no key store, so no device identifier for the cloud.
  if (auto problem = platform::Directories::problem())
    return platform::Error("kz", -2, {{"msg", "KZ_DATA_DIR is not usable: " + *problem}});
  const std::string baseURL = settings.value("KZ_BASE_URL");
  if (!baseURL.empty() && !platform::HttpSession::allowsTransport(baseURL))
    return platform::Error("kz", -2,
                           {{"msg",
                             "KZ_BASE_URL is plain http to another machine, which would send the token in "
                             "clear: use https, or set KZ_ALLOW_INSECURE_HTTP=1"}});
  // The TLS library opens the CA file blocking: a FIFO there would hang the request for good.
  if (auto ca = settings.get("KZ_CA_FILE"); ca && !ca->empty()) {
    if (auto problem = platform::regularFileProblem(*ca))
      return platform::Error("kz", -2, {{"msg", "KZ_CA_FILE is not usable: " + *problem}});
  }
  std::string missing;
  if (out.appId.empty()) missing += " KZ_APP_ID";
  if (out.appKey.empty()) missing += " KZ_APP_KEY";
  if (needToken && out.token.empty()) missing += " KZ_TOKEN";
  if (missing.empty()) return std::nullopt;
  return platform::Error("kz", -2, {{"msg", "missing settings:" + missing}});
}

std::optional<platform::Error> initialiseKit(const KitSettings& settings, double timeoutSeconds) {
  std::optional<bool> answer;
  KZManager::sharedManager().initialWithAppId(settings.appId, settings.appKey, [&](bool ok) { answer = ok; });
  if (!platform::RunLoop::main().runUntil([&] { return answer.has_value(); }, timeoutSeconds))
    return platform::Error("kz", -3, {{"msg", "the initialisation handshake did not answer in time"}});
  if (!*answer) return platform::Error("kz", -4, {{"msg", "the initialisation handshake failed"}});
  return std::nullopt;
}

std::optional<platform::Error> connectBrokerLink(const KitSettings& settings, double timeoutSeconds) {
  auto& controller = KZDeviceController::sharedController();
  auto watcher = std::make_shared<LinkWatcher>();
  controller.registDelegate(watcher);
  KZManager::sharedManager().loginWithToken(settings.token);
  bool up = platform::RunLoop::main().runUntil([&] { return controller.status() == KZDeviceLinkStatusConnected; },
                                               timeoutSeconds);
  controller.unregistDelegate(watcher);
  if (up) return std::nullopt;
  return platform::Error(
      "kz", -5,
      {{"msg", "the broker link did not come up (last status " + std::to_string(watcher->lastStatus) + ", event " +
                   std::to_string(watcher->lastEvent) + ")"}});
}

}  // namespace kz
