#pragma once
// A quick-control parameter of a device: one switch in its row, keyed by the attribute it sets.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZHomeDeviceControlParamaterValueModel.h"

struct KZHomeDeviceControlParamaterModel {
  std::optional<std::vector<std::shared_ptr<KZHomeDeviceControlParamaterValueModel>>> value;
  std::optional<std::string> key;   // the attribute in the device's state and in a control command
  std::optional<std::string> name;  // caption under the switch in an expanded row
  std::optional<std::string> type;

  static std::shared_ptr<KZHomeDeviceControlParamaterModel> fromJSON(const nlohmann::json& json);
  static std::optional<std::vector<std::shared_ptr<KZHomeDeviceControlParamaterModel>>> listFromJSON(
      const nlohmann::json& json);
};
