#pragma once
// Filling records from the cloud's JSON by field name: a key the record does not declare is
// ignored, a declared key that is missing (or null) leaves the field empty.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kzhome {

// Text fields: a text as it is; a number or a flag as its JSON text (the cloud is not consistent
// about "1" and 1); anything else is left empty.
std::optional<std::string> textField(const nlohmann::json& object, const char* key);
// Number fields hold the JSON value as it came (a number, or text that reads as one).
std::optional<nlohmann::json> valueField(const nlohmann::json& object, const char* key);

// A list of records from a JSON array; nothing unless the value is an array. Elements that are
// no objects are skipped.
template <class Record>
std::optional<std::vector<std::shared_ptr<Record>>> listOf(const nlohmann::json& array) {
  if (!array.is_array()) return std::nullopt;
  std::vector<std::shared_ptr<Record>> list;
  for (const auto& item : array)
    if (auto record = Record::fromJSON(item)) list.push_back(std::move(record));
  return list;
}

template <class Record>
std::optional<std::vector<std::shared_ptr<Record>>> listField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return listOf<Record>(*it);
}

}  // namespace kzhome
