#pragma once
// One value of a quick-control parameter of a cloud device record (not read by the binding flow).
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class KZDeviceBindDeviceControlParamaterValueModel {
 public:
  static std::shared_ptr<KZDeviceBindDeviceControlParamaterValueModel> fromJSON(const nlohmann::json& object);

  std::optional<std::string> val;
  std::optional<std::string> desc;
};
