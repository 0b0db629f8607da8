#pragma once
// A product of a category: an item of the "product/list" reply's data."products".
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class KZDeviceBindProductSubModel {
 public:
  static std::shared_ptr<KZDeviceBindProductSubModel> fromJSON(const nlohmann::json& object);

  // "zigbee" with isGw "0": a ZigBee sub-device, added through one of the user's gateways.
  bool isZigbeeSubDevice() const { return deviceType == "zigbee" && isGw == "0"; }
  // isGw "1": a gateway product.
  bool isGateway() const { return isGw == "1"; }

  std::optional<std::string> categoryId;    // parsed, not used
  std::optional<std::string> deviceType;    // "zigbee" marks a ZigBee device
  std::optional<std::string> isGw;          // "1" gateway, "0" not a gateway (compared as text)
  std::optional<std::string> moduleId;      // the ZigBee module id of the gateway's search
  std::optional<std::string> network;       // network kind, e.g. "WIFI"
  std::optional<std::string> partner;       // parsed, not used
  std::optional<std::string> productBrand;  // parsed, not used
  std::optional<std::string> productId;
  std::optional<std::string> productImage;  // URL text of the product picture
  std::optional<std::string> productName;
};
