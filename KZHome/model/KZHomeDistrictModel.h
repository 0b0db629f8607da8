#pragma once
// A province, city or district of the district picker.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct KZHomeDistrictModel {
  std::optional<std::string> level;
  std::optional<std::string> latitude;
  std::optional<std::string> name;
  std::optional<std::string> adcode;  // parent code of its children, and the chosen code
  std::optional<std::string> longitude;
  // Filled by the picker with the children it fetched; never from JSON.
  std::optional<std::vector<std::shared_ptr<KZHomeDistrictModel>>> subDistricts;

  static std::shared_ptr<KZHomeDistrictModel> fromJSON(const nlohmann::json& json);
  static std::optional<std::vector<std::shared_ptr<KZHomeDistrictModel>>> listFromJSON(const nlohmann::json& json);
};
