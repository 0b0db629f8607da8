/*
 * Turns one JSON object into a quick-control parameter record, reading `value` as a list of
 * ValueElement records and the other fields as text. Input of another JSON kind gives null.
 */
#include "KZDeviceBindDeviceControlParamaterModel.h"

#include "platform/JsonMapping.h"

std::shared_ptr<KZDeviceBindDeviceControlParamaterModel> KZDeviceBindDeviceControlParamaterModel::fromJSON(
    const nlohmann::json& object) {
  if (!object.is_object()) return nullptr;
  using namespace platform::mapping;
  auto record = std::make_shared<KZDeviceBindDeviceControlParamaterModel>();
  record->value = list<ValueElement>(object, "value");
  record->key = text(object, "key");
  record->name = text(object, "name");
  record->type = text(object, "type");
  return record;
}
