#pragma once
// A quick-control parameter of a cloud device record.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZDeviceBindDeviceControlParamaterValueModel.h"

class KZDeviceBindDeviceControlParamaterModel {
 public:
  // The element class of the list field `value`.
  using ValueElement = KZDeviceBindDeviceControlParamaterValueModel;
  static std::shared_ptr<KZDeviceBindDeviceControlParamaterModel> fromJSON(const nlohmann::json& object);

  std::optional<std::vector<std::shared_ptr<ValueElement>>> value;
  std::optional<std::string> key;
  std::optional<std::string> name;
  std::optional<std::string> type;
};
