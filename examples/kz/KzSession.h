#pragma once
// Bringing the kit up the way a host application does: initialise with the application id and
// key (the handshake), log the user in, and wait for the broker link. Every wait is bounded, and
// a failure is the kit's own error (domain, code, message) as the kit observed it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Error.h"

namespace kz {

struct KitSettings {
  std::string appId, appKey, token;
};

// Reads KZ_APP_ID, KZ_APP_KEY and KZ_TOKEN and checks the base URL; an error names what is
// missing (the built-in base URL is a placeholder, so KZ_BASE_URL must be given).
std::optional<platform::Error> readKitSettings(KitSettings& out, bool needToken);
// Initialises the kit (the handshake) and waits for its answer; a failure is the error the kit
// announced for the handshake (kNotification_Exception): the certificate, the signature...
std::optional<platform::Error> initialiseKit(const KitSettings& settings, double timeoutSeconds = 40);
// Logs the user in and waits until the broker link is connected (status 2). A link that cannot
// come up answers why as soon as the kit knows it (no certificate, pin, refused token, network).
// A wait of 0 is the KZ_LINK_TIMEOUT setting's.
std::optional<platform::Error> connectBrokerLink(const KitSettings& settings, double timeoutSeconds = 0);
// KZ_LINK_TIMEOUT: seconds from 0 (exclusive) to kMaximumLinkWait; anything else is the default.
constexpr double kDefaultLinkWait = 30;
constexpr double kMaximumLinkWait = 3600;
double linkWaitSeconds();

// One signed cloud call, waited for; the error of the call, else nothing (and the reply's data
// in `data` when given).
std::optional<platform::Error> callCloud(const std::string& functionId, const nlohmann::json& params,
                                         const std::vector<std::string>& sign, nlohmann::json* data = nullptr,
                                         double timeoutSeconds = 45);

// Sends {"command": {key: value}} to a device and waits for the answer. The controller's promise
// settles without a value when the device's snapshot arrives; the snapshot itself reaches the
// controller's observers first, so it is taken from there. Answers the snapshot message or the error.
struct ControlOutcome {
  std::optional<nlohmann::json> snapshot;
  std::optional<platform::Error> error;
};
ControlOutcome sendControl(const std::string& deviceId, const std::string& key, const nlohmann::json& value,
                           double timeoutSeconds = 30);

}  // namespace kz
