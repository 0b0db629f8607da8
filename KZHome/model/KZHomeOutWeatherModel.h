#pragma once
// The outdoor weather at the user's place.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct KZHomeOutWeatherModel {
  std::optional<std::string> airText;
  std::optional<std::string> airValue;
  std::optional<std::string> humidity;
  std::optional<std::string> icon;  // address of the weather picture
  std::optional<std::string> pm25;
  std::optional<std::string> temp;
  std::optional<std::string> text;
  std::optional<std::string> windDir;
  std::optional<std::string> windLevel;

  static std::shared_ptr<KZHomeOutWeatherModel> fromJSON(const nlohmann::json& json);
};
