/*
 * Reads single fields out of a JSON object, with absence and null both giving an empty result.
 */
#include "KZHomeModelMapping.h"

namespace kzhome {

std::optional<std::string> textField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // dump() gives 1 as "1" but true as "true", so a flag does not equal "1".
  if (it->is_number() || it->is_boolean()) return it->dump();
  return std::nullopt;
}

std::optional<nlohmann::json> valueField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return *it;
}

}  // namespace kzhome
