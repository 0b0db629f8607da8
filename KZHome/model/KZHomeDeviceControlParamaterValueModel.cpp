/*
 * Builds the possible values of a parameter from JSON. Both fields are read as text, so a val sent
 * as 1 or as "1" ends up the same, and an absent one stays empty.
 */
#include "KZHomeDeviceControlParamaterValueModel.h"

#include "KZHomeModelMapping.h"

std::shared_ptr<KZHomeDeviceControlParamaterValueModel> KZHomeDeviceControlParamaterValueModel::fromJSON(
    const nlohmann::json& json) {
  if (!json.is_object()) return nullptr;
  auto record = std::make_shared<KZHomeDeviceControlParamaterValueModel>();
  record->val = kzhome::textField(json, "val");
  record->desc = kzhome::textField(json, "desc");
  return record;
}

std::optional<std::vector<std::shared_ptr<KZHomeDeviceControlParamaterValueModel>>>
KZHomeDeviceControlParamaterValueModel::listFromJSON(const nlohmann::json& json) {
  return kzhome::listOf<KZHomeDeviceControlParamaterValueModel>(json);
}
