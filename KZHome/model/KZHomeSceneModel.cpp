/*
 * Builds scenes from JSON, all fields as text. This matters for the status, which the home screen
 * compares with "1": a number 1 passes as well, a flag true becomes "true" and does not. List
 * elements that are no objects are dropped, so a tile's tag counts the kept scenes.
 */
#include "KZHomeSceneModel.h"

#include "KZHomeModelMapping.h"

std::shared_ptr<KZHomeSceneModel> KZHomeSceneModel::fromJSON(const nlohmann::json& json) {
  if (!json.is_object()) return nullptr;
  auto record = std::make_shared<KZHomeSceneModel>();
  record->created = kzhome::textField(json, "created");
  record->custom = kzhome::textField(json, "custom");
  record->modified = kzhome::textField(json, "modified");
  record->pin = kzhome::textField(json, "pin");
  record->sceneIcon = kzhome::textField(json, "sceneIcon");
  record->sceneIntro = kzhome::textField(json, "sceneIntro");
  record->sceneName = kzhome::textField(json, "sceneName");
  record->sceneId = kzhome::textField(json, "sceneId");
  record->status = kzhome::textField(json, "status");
  record->userSceneId = kzhome::textField(json, "userSceneId");
  return record;
}

std::optional<std::vector<std::shared_ptr<KZHomeSceneModel>>> KZHomeSceneModel::listFromJSON(
    const nlohmann::json& json) {
  return kzhome::listOf<KZHomeSceneModel>(json);
}
