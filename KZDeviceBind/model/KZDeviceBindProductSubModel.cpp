/*
 * Copies a product's text fields from a JSON object, or gives null for other input.
 */
#include "KZDeviceBindProductSubModel.h"

#include "platform/JsonMapping.h"

std::shared_ptr<KZDeviceBindProductSubModel> KZDeviceBindProductSubModel::fromJSON(const nlohmann::json& object) {
  if (!object.is_object()) return nullptr;
  using platform::mapping::text;
  auto record = std::make_shared<KZDeviceBindProductSubModel>();
  record->categoryId = text(object, "categoryId");
  record->deviceType = text(object, "deviceType");
  // Stays text, since the header's tests compare it with "0" and "1"; without a value both
  // isZigbeeSubDevice() and isGateway() are false.
  record->isGw = text(object, "isGw");
  record->moduleId = text(object, "moduleId");
  record->network = text(object, "network");
  record->partner = text(object, "partner");
  record->productBrand = text(object, "productBrand");
  record->productId = text(object, "productId");
  record->productImage = text(object, "productImage");
  record->productName = text(object, "productName");
  return record;
}
