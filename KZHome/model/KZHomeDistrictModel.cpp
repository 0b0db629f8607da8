/*
 * Builds the places of the district picker from JSON. Every field is read as text, coordinates
 * included, so a code sent as 330100 and one sent as "330100" give the same adcode for asking
 * after children.
 */
#include "KZHomeDistrictModel.h"

#include "KZHomeModelMapping.h"

std::shared_ptr<KZHomeDistrictModel> KZHomeDistrictModel::fromJSON(const nlohmann::json& json) {
  if (!json.is_object()) return nullptr;
  auto record = std::make_shared<KZHomeDistrictModel>();
  record->level = kzhome::textField(json, "level");
  record->latitude = kzhome::textField(json, "latitude");
  record->name = kzhome::textField(json, "name");
  record->adcode = kzhome::textField(json, "adcode");
  record->longitude = kzhome::textField(json, "longitude");
  return record;
}

std::optional<std::vector<std::shared_ptr<KZHomeDistrictModel>>> KZHomeDistrictModel::listFromJSON(
    const nlohmann::json& json) {
  return kzhome::listOf<KZHomeDistrictModel>(json);
}
