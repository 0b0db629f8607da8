#pragma once
// One of the user's gateways: an item of the "device/list/gw" reply's data."devices".
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class KZDeviceBindGatewayModel {
 public:
  static std::shared_ptr<KZDeviceBindGatewayModel> fromJSON(const nlohmann::json& object);

  std::optional<std::string> deviceId;    // the ZigBee search addresses the gateway by it
  std::optional<std::string> deviceName;  // the row text
  std::optional<std::string> status;      // parsed; every listed gateway can be chosen
};
