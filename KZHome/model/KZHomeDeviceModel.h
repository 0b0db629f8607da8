#pragma once
// A device of the user as the cloud lists it, with its decoded live state and two display flags.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZHomeDeviceControlParamaterModel.h"

struct KZHomeDeviceModel {
  std::optional<std::string> deviceId;
  std::optional<std::string> deviceMac;
  std::optional<std::string> deviceName;
  std::optional<std::string> deviceSn;
  std::optional<std::string> isAdmin;
  std::optional<std::string> productId;
  std::optional<std::string> productImage;
  std::optional<std::string> status;  // "1": online
  std::optional<std::string> top;
  std::optional<std::string> snapshot;  // JSON text of the last known state
  std::optional<std::string> displayMessage;
  std::optional<std::string> deviceVersion;
  std::optional<std::string> deviceType;
  std::optional<std::string> isGw;
  std::optional<std::string> update;
  std::optional<std::string> sdkId;
  std::optional<nlohmann::json> snapShotDic;  // the decoded state: attribute key to value (an object)
  std::optional<std::vector<std::shared_ptr<KZHomeDeviceControlParamaterModel>>> controlParameter;
  bool isDoubleLine = false;   // the row is expanded to its switch grid
  bool isHighlighted = false;  // the row's long-press menu is open

  static std::shared_ptr<KZHomeDeviceModel> fromJSON(const nlohmann::json& json);
  static std::optional<std::vector<std::shared_ptr<KZHomeDeviceModel>>> listFromJSON(const nlohmann::json& json);

  // The state's value under the key read as an integer: numbers are truncated, text is read as
  // its leading integer ("2" and " 2x" read 2), flags read 0 or 1; 0 when missing or unreadable.
  int64_t switchValue(const std::optional<std::string>& key) const;
  // A switch is on exactly when its value reads 1.
  bool isOn(const std::optional<std::string>& key) const { return switchValue(key) == 1; }
  // Decodes `snapshot` into `snapShotDic` when there is no decoded state yet.
  void decodeSnapshotIfNeeded();
  // A live state from the device replaces both the decoded state and its text.
  void applyLiveSnapshot(const nlohmann::json& state);
};

// The state in a snapshot text: an object, or nothing when the text is missing, empty, not JSON
// or not an object.
std::optional<nlohmann::json> decodeSnapshot(const std::optional<std::string>& text);
