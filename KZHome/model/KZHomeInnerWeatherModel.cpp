/*
 * Builds the indoor readings from JSON. The five measurements keep the JSON type they came with, a
 * null counting as missing, while the text goes through the text conversion.
 */
#include "KZHomeInnerWeatherModel.h"

#include "KZHomeModelMapping.h"

std::shared_ptr<KZHomeInnerWeatherModel> KZHomeInnerWeatherModel::fromJSON(const nlohmann::json& json) {
  if (!json.is_object()) return nullptr;
  auto record = std::make_shared<KZHomeInnerWeatherModel>();
  record->ch2o = kzhome::valueField(json, "ch2o");
  record->pm2dot5 = kzhome::valueField(json, "pm2dot5");
  record->humidity = kzhome::valueField(json, "humidity");
  record->temperature = kzhome::valueField(json, "temperature");
  record->co2 = kzhome::valueField(json, "co2");
  record->text = kzhome::textField(json, "text");
  return record;
}
