/*
 * Reads the two texts of one parameter value from a JSON object. Input that is not an object gives
 * null, so test the result before using it.
 */
#include "KZDeviceBindDeviceControlParamaterValueModel.h"

#include "platform/JsonMapping.h"

std::shared_ptr<KZDeviceBindDeviceControlParamaterValueModel> KZDeviceBindDeviceControlParamaterValueModel::fromJSON(
    const nlohmann::json& object) {
  if (!object.is_object()) return nullptr;
  using platform::mapping::text;
  auto record = std::make_shared<KZDeviceBindDeviceControlParamaterValueModel>();
  record->val = text(object, "val");
  record->desc = text(object, "desc");
  return record;
}
