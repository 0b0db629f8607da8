/*
 * Copies a device's JSON object into a record field by field, under keys spelled exactly like the
 * members. Input that is not an object gives null instead of an empty record.
 */
#include "KZDeviceBindDeviceModel.h"

#include "platform/JsonMapping.h"

std::shared_ptr<KZDeviceBindDeviceModel> KZDeviceBindDeviceModel::fromJSON(const nlohmann::json& object) {
  if (!object.is_object()) return nullptr;
  using namespace platform::mapping;
  auto record = std::make_shared<KZDeviceBindDeviceModel>();
  record->deviceId = text(object, "deviceId");
  record->deviceMac = text(object, "deviceMac");
  record->deviceName = text(object, "deviceName");
  record->deviceSn = text(object, "deviceSn");
  // Kept as text here, whereas KZDeviceBindInfoModel reads its isAdmin as an integer, so the two
  // cannot be compared directly.
  record->isAdmin = text(object, "isAdmin");
  record->productId = text(object, "productId");
  record->productImage = text(object, "productImage");
  record->status = text(object, "status");
  record->top = text(object, "top");
  record->snapshot = text(object, "snapshot");
  record->displayMessage = text(object, "displayMessage");
  record->deviceVersion = text(object, "deviceVersion");
  record->deviceType = text(object, "deviceType");
  record->isGw = text(object, "isGw");
  record->update = text(object, "update");
  record->sdkId = text(object, "sdkId");
  // A separate key from "snapshot" above, with a capital S inside.
  record->snapShotDic = dictionary(object, "snapShotDic");
  record->controlParameter = list<ControlParameterElement>(object, "controlParameter");
  return record;
}
