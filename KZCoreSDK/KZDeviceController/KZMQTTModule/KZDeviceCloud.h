#pragma once
// The device API's door to the rest of the SDK: readiness and the configuration copy, signed
// cloud requests, and the reachability status. Cloud requests go through a handler that the
// request road installs (tests install a scripted one); without one they are cancelled.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZConfig_Private.h"
#include "platform/Error.h"

class KZDeviceCloud {
 public:
  using DidFinish =
      std::function<void(const std::optional<nlohmann::json>& result, const std::optional<platform::Error>& error)>;
  using DidCancel = std::function<void()>;
  using RequestHandler =
      std::function<void(const std::string& functionId, const nlohmann::json& params,
                         const std::vector<std::string>& signKeys, DidFinish didFinish, DidCancel didCancel)>;

  // clientId, clientKey, appId and appKey all present and non-empty.
  static bool isReady();
  // A non-empty token.
  static bool hasLogin();
  static std::unique_ptr<KZConfig_Private> getConfigCopy();

  // A signed cloud request; the blocks run on the main thread.
  static void request(const std::string& functionId, const nlohmann::json& params,
                      const std::vector<std::string>& signKeys, DidFinish didFinish, DidCancel didCancel);
  static void setRequestHandler(RequestHandler handler);

  // -1 unknown, 0 not reachable, 1 mobile, 2 Wi-Fi; starts the shared monitor on first use.
  static int64_t reachabilityStatus();
  static void startReachability();
  static const char* reachabilityNotification();
};
