/*
 * Holds indoor measurements as raw JSON values, so whoever shows them must handle numbers and text
 * alike, as well as an empty field.
 */
#pragma once
// The indoor readings of the user's home.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct KZHomeInnerWeatherModel {
  std::optional<nlohmann::json> ch2o;
  std::optional<nlohmann::json> pm2dot5;
  std::optional<nlohmann::json> humidity;
  std::optional<nlohmann::json> temperature;
  std::optional<nlohmann::json> co2;
  std::optional<std::string> text;

  static std::shared_ptr<KZHomeInnerWeatherModel> fromJSON(const nlohmann::json& json);
};
