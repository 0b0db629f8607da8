/*
 * Makes a category record from the three text keys of a JSON object. A null pointer comes back
 * when the input is not an object.
 */
#include "KZDeviceBindProductModel.h"

#include "platform/JsonMapping.h"

std::shared_ptr<KZDeviceBindProductModel> KZDeviceBindProductModel::fromJSON(const nlohmann::json& object) {
  if (!object.is_object()) return nullptr;
  using platform::mapping::text;
  auto record = std::make_shared<KZDeviceBindProductModel>();
  record->categoryCode = text(object, "categoryCode");
  record->categoryId = text(object, "categoryId");
  record->categoryName = text(object, "categoryName");
  return record;
}
