/*
 * Builds the binding record from a JSON object, or gives null for other input.
 */
#include "KZDeviceBindInfoModel.h"

#include "platform/JsonMapping.h"

std::shared_ptr<KZDeviceBindInfoModel> KZDeviceBindInfoModel::fromJSON(const nlohmann::json& object) {
  if (!object.is_object()) return nullptr;
  using namespace platform::mapping;
  auto record = std::make_shared<KZDeviceBindInfoModel>();
  // Both flags are read as integers because bound() and boundByMe() compare them with the number
  // 1.
  record->isBind = integer(object, "isBind");
  record->isAdmin = integer(object, "isAdmin");
  record->phone = text(object, "phone");
  record->status = integer(object, "status");
  record->deviceName = text(object, "deviceName");
  record->snapshot = dictionary(object, "snapshot");
  return record;
}
