#pragma once
// The help of a product: the "product/help" reply's data."help".
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class KZDeviceBindProductDetailModel {
 public:
  static std::shared_ptr<KZDeviceBindProductDetailModel> fromJSON(const nlohmann::json& object);

  std::optional<std::string> help;           // parsed, not used
  std::optional<std::string> image;          // URL text of the product picture
  std::optional<std::string> intro;          // shown under the picture
  std::optional<std::string> productId;      // required before the Wi-Fi step goes on
  std::optional<std::string> xConfigKey;     // required before the Wi-Fi step goes on
  std::optional<std::string> netconfigCode;  // "softap..." selects the access-point path
};
