#pragma once
// The cloud's record of one device, as "device/detail" gives it under data."device". The home
// module keeps the same record under its own names; the two libraries never share classes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZDeviceBindDeviceControlParamaterModel.h"

class KZDeviceBindDeviceModel {
 public:
  // The element class of the list field `controlParameter`.
  using ControlParameterElement = KZDeviceBindDeviceControlParamaterModel;
  static std::shared_ptr<KZDeviceBindDeviceModel> fromJSON(const nlohmann::json& object);

  std::optional<std::string> deviceId;
  std::optional<std::string> deviceMac;
  std::optional<std::string> deviceName;  // the rename screen shows it
  std::optional<std::string> deviceSn;
  std::optional<std::string> isAdmin;
  std::optional<std::string> productId;
  std::optional<std::string> productImage;
  std::optional<std::string> status;
  std::optional<std::string> top;
  std::optional<std::string> snapshot;  // JSON text of the device's last known state
  std::optional<std::string> displayMessage;
  std::optional<std::string> deviceVersion;
  std::optional<std::string> deviceType;
  std::optional<std::string> isGw;
  std::optional<std::string> update;
  std::optional<std::string> sdkId;
  std::optional<nlohmann::json> snapShotDic;  // the decoded state (an object)
  std::optional<std::vector<std::shared_ptr<ControlParameterElement>>> controlParameter;
};
