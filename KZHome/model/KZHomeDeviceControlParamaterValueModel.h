#pragma once
// One value a quick-control parameter can take, with its description.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct KZHomeDeviceControlParamaterValueModel {
  std::optional<std::string> val;
  std::optional<std::string> desc;

  static std::shared_ptr<KZHomeDeviceControlParamaterValueModel> fromJSON(const nlohmann::json& json);
  static std::optional<std::vector<std::shared_ptr<KZHomeDeviceControlParamaterValueModel>>> listFromJSON(
      const nlohmann::json& json);
};
