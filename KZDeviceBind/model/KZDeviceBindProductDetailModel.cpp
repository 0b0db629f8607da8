/*
 * Copies a product's help texts from a JSON object into a new record. Other JSON kinds, such as an
 * array or null, give a null pointer rather than a record without fields.
 */
#include "KZDeviceBindProductDetailModel.h"

#include "platform/JsonMapping.h"

std::shared_ptr<KZDeviceBindProductDetailModel> KZDeviceBindProductDetailModel::fromJSON(const nlohmann::json& object) {
  if (!object.is_object()) return nullptr;
  using platform::mapping::text;
  auto record = std::make_shared<KZDeviceBindProductDetailModel>();
  record->help = text(object, "help");
  record->image = text(object, "image");
  record->intro = text(object, "intro");
  record->productId = text(object, "productId");
  record->xConfigKey = text(object, "xConfigKey");
  record->netconfigCode = text(object, "netconfigCode");
  return record;
}
