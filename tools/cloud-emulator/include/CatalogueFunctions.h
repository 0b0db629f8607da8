#pragma once
// The cloud's product catalogue, as the binding screens read it: categories, the products of a
// category, a product's help and the user's gateways that can add a ZigBee product. The records
// live in the emulator's SQLite store, seeded with a small catalogue; product pictures are
// served by the emulator itself over HTTPS.
#include <cstdint>
#include <string>

namespace kzcloud {

class CloudEmulator;

// Adds "product/category", "product/list", "product/help" and "device/list/gw" to the emulator's
// function table, seeds the catalogue and serves its pictures under /files/products/.
void installCatalogueFunctions(CloudEmulator& cloud);

// The seeded catalogue's product ids.
inline constexpr const char* kWifiPlugProductId = "1001";   // Wi-Fi plug, joins over its access point
inline constexpr const char* kWifiLightProductId = "1002";  // Wi-Fi light, found on the LAN
inline constexpr const char* kZigbeeGatewayProductId = "2001";
inline constexpr const char* kZigbeeSensorProductId = "2002";

// A product's picture: a small PNG the emulator draws in the product's colour.
std::string productPicturePNG(const std::string& productId);
// The same picture in any colour (0xRRGGBB): a disc with a white ring inside, 120 x 120.
std::string discPicturePNG(uint32_t colour);

// The address at which the emulator serves the picture of a product of the seeded catalogue;
// "" for any other product.
std::string cataloguePictureURL(const CloudEmulator& cloud, const std::string& productId);

}  // namespace kzcloud
