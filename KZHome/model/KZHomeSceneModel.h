#pragma once
// A scene of the user: a tile of the scene header.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct KZHomeSceneModel {
  std::optional<std::string> created;
  std::optional<std::string> custom;
  std::optional<std::string> modified;
  std::optional<std::string> pin;
  std::optional<std::string> sceneIcon;
  std::optional<std::string> sceneIntro;
  std::optional<std::string> sceneName;
  std::optional<std::string> sceneId;
  std::optional<std::string> status;  // "1": configured, a tap starts it
  std::optional<std::string> userSceneId;

  static std::shared_ptr<KZHomeSceneModel> fromJSON(const nlohmann::json& json);
  static std::optional<std::vector<std::shared_ptr<KZHomeSceneModel>>> listFromJSON(const nlohmann::json& json);
};
