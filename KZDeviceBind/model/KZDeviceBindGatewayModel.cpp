/*
 * Reads a gateway's three text fields from a JSON object. Input that is not an object gives null,
 * which the caller has to expect.
 */
#include "KZDeviceBindGatewayModel.h"

#include "platform/JsonMapping.h"

std::shared_ptr<KZDeviceBindGatewayModel> KZDeviceBindGatewayModel::fromJSON(const nlohmann::json& object) {
  if (!object.is_object()) return nullptr;
  using platform::mapping::text;
  auto record = std::make_shared<KZDeviceBindGatewayModel>();
  record->deviceId = text(object, "deviceId");
  record->deviceName = text(object, "deviceName");
  record->status = text(object, "status");
  return record;
}
