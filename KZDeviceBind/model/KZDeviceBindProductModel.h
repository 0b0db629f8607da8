#pragma once
// A product category of the catalogue: an item of the "product/category" reply's data."list".
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class KZDeviceBindProductModel {
 public:
  static std::shared_ptr<KZDeviceBindProductModel> fromJSON(const nlohmann::json& object);

  std::optional<std::string> categoryCode;  // parsed, not used
  std::optional<std::string> categoryId;    // sent as "categoryId" to "product/list"
  std::optional<std::string> categoryName;  // the row text
};
