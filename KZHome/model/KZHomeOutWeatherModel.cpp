/*
 * Builds the outdoor weather from JSON, with all fields as text ready for display: a temp of 21
 * becomes "21". Missing fields stay empty one by one, and only JSON that is no object gives null.
 */
#include "KZHomeOutWeatherModel.h"

#include "KZHomeModelMapping.h"

std::shared_ptr<KZHomeOutWeatherModel> KZHomeOutWeatherModel::fromJSON(const nlohmann::json& json) {
  if (!json.is_object()) return nullptr;
  auto record = std::make_shared<KZHomeOutWeatherModel>();
  record->airText = kzhome::textField(json, "airText");
  record->airValue = kzhome::textField(json, "airValue");
  record->humidity = kzhome::textField(json, "humidity");
  record->icon = kzhome::textField(json, "icon");
  record->pm25 = kzhome::textField(json, "pm25");
  record->temp = kzhome::textField(json, "temp");
  record->text = kzhome::textField(json, "text");
  record->windDir = kzhome::textField(json, "windDir");
  record->windLevel = kzhome::textField(json, "windLevel");
  return record;
}
