#pragma once
// The binding information of a found device: the "device/getBindInfo" reply's data.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class KZDeviceBindInfoModel {
 public:
  static std::shared_ptr<KZDeviceBindInfoModel> fromJSON(const nlohmann::json& object);

  // Bound to an account: isBind is 1 (any other value, or none, means free).
  bool bound() const { return isBind.value_or(0) == 1; }
  // Bound to the signed-in user.
  bool boundByMe() const { return bound() && isAdmin.value_or(0) == 1; }

  std::optional<int64_t> isBind;
  std::optional<int64_t> isAdmin;
  std::optional<std::string> phone;        // the account the device is bound to
  std::optional<int64_t> status;           // parsed, not used
  std::optional<std::string> deviceName;   // the ZigBee search replaces it with "device/getName"
  std::optional<nlohmann::json> snapshot;  // parsed, not used
};
