#pragma once
// Object mapping between JSON and records by property name: a record reads each of its fields
// from the JSON key of the same name, ignores keys it does not declare, and leaves a field empty
// when its key is missing. Values of another type are converted as the object mapping of the
// phone platform does: a number (or a Boolean) where text is declared becomes its decimal text,
// text where a number is declared is read as a number when it is one; anything else leaves the
// field empty rather than failing the record.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform::mapping {

// A text field: a string as it is, a number or Boolean written as text; else none.
std::optional<std::string> text(const nlohmann::json& object, const char* key);
// A number field: a number, a Boolean as 0 or 1, or text that reads wholly as a number; else none.
std::optional<double> number(const nlohmann::json& object, const char* key);
// The same, as an integer (truncated toward zero); none when it is no number or out of range.
std::optional<int64_t> integer(const nlohmann::json& object, const char* key);
// A dictionary field (a JSON object); else none.
std::optional<nlohmann::json> dictionary(const nlohmann::json& object, const char* key);

// Records: T has `static std::shared_ptr<T> fromJSON(const nlohmann::json&)`, which gives nothing
// for a value that is not an object.
// A list of records from a JSON array (elements that are not objects are left out); none when
// the value is not an array.
template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> listFromJSON(const nlohmann::json& array) {
  if (!array.is_array()) return std::nullopt;
  std::vector<std::shared_ptr<T>> out;
  out.reserve(array.size());
  for (const auto& element : array)
    if (auto record = T::fromJSON(element)) out.push_back(std::move(record));
  return out;
}

// A list field of a record, with its element class.
template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> list(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return listFromJSON<T>(*it);
}

}  // namespace platform::mapping

KZ_API_END
