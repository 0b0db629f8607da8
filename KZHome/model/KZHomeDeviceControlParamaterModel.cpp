/*
 * Builds quick-control parameters from JSON, reading the nested values through the same list
 * helper that builds the parameters themselves. Elements that are no objects give null and are
 * left out, so positions in a list count only the records kept.
 */
#include "KZHomeDeviceControlParamaterModel.h"

#include "KZHomeModelMapping.h"

std::shared_ptr<KZHomeDeviceControlParamaterModel> KZHomeDeviceControlParamaterModel::fromJSON(
    const nlohmann::json& json) {
  if (!json.is_object()) return nullptr;
  auto record = std::make_shared<KZHomeDeviceControlParamaterModel>();
  record->value = kzhome::listField<KZHomeDeviceControlParamaterValueModel>(json, "value");
  record->key = kzhome::textField(json, "key");
  record->name = kzhome::textField(json, "name");
  record->type = kzhome::textField(json, "type");
  return record;
}

std::optional<std::vector<std::shared_ptr<KZHomeDeviceControlParamaterModel>>>
KZHomeDeviceControlParamaterModel::listFromJSON(const nlohmann::json& json) {
  return kzhome::listOf<KZHomeDeviceControlParamaterModel>(json);
}
