/*
 * Provides one process-wide table of replaceable functions, filled on first use with defaults that
 * store the ids and token in the configuration record and the host in the settings. Changing the
 * token also posts a readiness notification, the signal on which KZManager connects or disconnects
 * its controller.
 */
#include "KZManagerRequestRoad.h"

#include "KZConfig_Private.h"
#include "KZDeviceCloud.h"
#include "KZManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace {
// Ready and logged in, or not: the two readiness notifications.
void checkInitialStatus() {
  // Both must hold: being ready without a login still posts the "uninitialed" notification.
  const bool ready = KZDeviceCloud::isReady() && KZDeviceCloud::hasLogin();
  platform::NotificationCenter::defaultCenter().post(ready ? kNotificaiton_KZRequestInitialSuccess
                                                           : kNotificaiton_KZRequestUninitialed);
}
}  // namespace

KZManagerRequestRoad& KZManagerRequestRoad::shared() {
  // The lambdas fill the members by position. loginWithToken and setHOST share a type, so swapping
  // them would still compile.
  static auto* road = new KZManagerRequestRoad{
      [](const std::optional<std::string>& appId, const std::optional<std::string>& appKey, Callback callback) {
        KZConfig_Private::sharedConfig().setAppId(appId);
        KZConfig_Private::sharedConfig().setAppKey(appKey);
        if (callback) callback(KZDeviceCloud::isReady());
      },
      [](Callback callback) {
        if (callback) callback(KZDeviceCloud::isReady());
      },
      [](const std::optional<std::string>& token) {
        KZConfig_Private::sharedConfig().setToken(token);
        checkInitialStatus();
      },
      [] {
        KZConfig_Private::sharedConfig().setToken(std::nullopt);
        checkInitialStatus();
      },
      [](const std::optional<std::string>& host) {
        // No host removes the stored entry instead of saving an empty one.
        if (host) {
          platform::Settings::shared().set("KZ_BASE_URL", *host);
        } else {
          platform::Settings::shared().clear("KZ_BASE_URL");
        }
      },
      [] { return platform::Settings::shared().value("KZ_BASE_URL"); },
  };
  return *road;
}
