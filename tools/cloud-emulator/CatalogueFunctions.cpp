/*
 * Answers the catalogue calls of the emulated cloud from two SQL tables and draws a PNG for each
 * seeded product. installCatalogueFunctions sets this up: it creates the tables, adds the missing
 * seed rows, hands the pictures to the file server and registers four functions. Their handlers
 * query the tables again on each call, so they show later changes to the records. They keep
 * references to the emulator and its records, which must therefore outlive them.
 */
#include "CatalogueFunctions.h"

#include <zlib.h>

#include <cmath>

#include "CloudEmulator.h"

namespace kzcloud {

namespace {

// isGw is the text "0" or "1", not a flag, since gateways() compares the stored column with '1'.
struct SeedProduct {
  const char* productId;
  const char* categoryId;
  const char* name;
  const char* deviceType;
  const char* isGw;
  const char* moduleId;
  const char* network;
  const char* netconfigCode;
  const char* intro;
  uint32_t colour;  // of its picture, 0xRRGGBB
};

// Two categories with a Wi-Fi plug and light, a ZigBee gateway and a ZigBee door sensor: one
// product for each road of the binding screens.
constexpr struct {
  const char* categoryId;
  const char* code;
  const char* name;
} kSeedCategories[] = {
    {"1", "electric", "电工照明"},
    {"2", "gateway", "网关与传感器"},
};

// The order here sets each row's position and so the order of the lists. categoryId must match an
// entry of kSeedCategories: no foreign key checks it, and a product with another id would belong
// to no listed category.
constexpr SeedProduct kSeedProducts[] = {
    {kWifiPlugProductId, "1", "智能插座", "wifi", "0", "", "WIFI", "softap", "长按开关键5秒，指示灯快闪后进入配网状态",
     0x00C27F},
    {kWifiLightProductId, "1", "智能灯泡", "wifi", "0", "", "WIFI", "smartconfig",
     "连续开关灯三次，灯光闪烁后进入配网状态", 0xF5A623},
    {kZigbeeGatewayProductId, "2", "ZigBee网关", "zigbee", "1", "", "WIFI", "softap",
     "长按网关复位键5秒，指示灯蓝色快闪后进入配网状态", 0x4A90E2},
    {kZigbeeSensorProductId, "2", "门窗传感器", "zigbee", "0", "zb-door-01", "ZIGBEE", "zigbee",
     "用卡针长按传感器复位孔5秒，指示灯闪烁后进入配网状态", 0x9B59B6},
};

// Put before the product id to make x_config_key, so an id of "p1" would give "xck-p1".
constexpr const char* kXConfigKeyPrefix = "xck-";

void createTables(CloudRecords& records) {
  records.query(
      "CREATE TABLE IF NOT EXISTS categories (category_id TEXT PRIMARY KEY, category_code TEXT NOT NULL,"
      " category_name TEXT NOT NULL, position INTEGER NOT NULL)",
      {});
  records.query(
      "CREATE TABLE IF NOT EXISTS products (product_id TEXT PRIMARY KEY, category_id TEXT NOT NULL,"
      " product_name TEXT NOT NULL, device_type TEXT NOT NULL, is_gw TEXT NOT NULL, module_id TEXT NOT NULL,"
      " network TEXT NOT NULL, partner TEXT NOT NULL, product_brand TEXT NOT NULL, netconfig_code TEXT NOT NULL,"
      " x_config_key TEXT NOT NULL, intro TEXT NOT NULL, position INTEGER NOT NULL)",
      {});
}

// A stored catalogue (persistent records) keeps what it has; only missing entries are added.
void seed(CloudRecords& records) {
  // The position goes up even for a row that is ignored, so it equals the entry's index in the
  // array. Stored rows keep their old position, so append new entries: one put in at index 1 would
  // tie with the row stored there before.
  int position = 0;
  for (const auto& c : kSeedCategories)
    records.query(
        "INSERT OR IGNORE INTO categories (category_id, category_code, category_name, position) VALUES (?1, ?2, ?3, "
        "?4)",
        {c.categoryId, c.code, c.name, std::to_string(position++)});
  position = 0;
  for (const auto& p : kSeedProducts)
    records.query(
        "INSERT OR IGNORE INTO products (product_id, category_id, product_name, device_type, is_gw, module_id,"
        " network, partner, product_brand, netconfig_code, x_config_key, intro, position)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'kz', 'KZ', ?8, ?9, ?10, ?11)",
        {p.productId, p.categoryId, p.name, p.deviceType, p.isGw, p.moduleId, p.network, p.netconfigCode,
         std::string(kXConfigKeyPrefix) + p.productId, p.intro, std::to_string(position++)});
}

std::string pictureName(const std::string& productId) { return "products/" + productId + ".png"; }
// Built afresh for each reply because the base URL contains the port. The part after "files/" must
// equal the name given to serveFile, so both come from pictureName.
std::string pictureURL(const CloudEmulator& cloud, const std::string& productId) {
  return cloud.baseURL() + "files/" + pictureName(productId);
}

nlohmann::json categories(CloudRecords& records) {
  nlohmann::json list = nlohmann::json::array();
  for (auto& row :
       records.query("SELECT category_id, category_code, category_name FROM categories ORDER BY position", {}))
    list.push_back({{"categoryId", row[0]}, {"categoryCode", row[1]}, {"categoryName", row[2]}});
  return ok({{"list", list}});
}

nlohmann::json productJSON(const CloudEmulator& cloud, const std::vector<std::string>& row) {
  return {{"productId", row[0]},    {"categoryId", row[1]},
          {"productName", row[2]},  {"deviceType", row[3]},
          {"isGw", row[4]},         {"moduleId", row[5]},
          {"network", row[6]},      {"partner", row[7]},
          {"productBrand", row[8]}, {"productImage", pictureURL(cloud, row[0])}};
}

// productJSON reads these columns by index, for example partner at 7 and product_brand at 8, so a
// change of order here needs the same change there.
constexpr const char* kProductColumns =
    "product_id, category_id, product_name, device_type, is_gw, module_id, network, partner, product_brand";

nlohmann::json products(const CloudEmulator& cloud, CloudRecords& records, const CloudRequest& request) {
  const std::string categoryId = request.param("categoryId");
  if (categoryId.empty()) return failure(110, "缺少必要参数");
  nlohmann::json list = nlohmann::json::array();
  // An unknown category is no error: the query finds no rows and the reply is an empty list with
  // code 0.
  for (auto& row : records.query(
           std::string("SELECT ") + kProductColumns + " FROM products WHERE category_id = ?1 ORDER BY position",
           {categoryId}))
    list.push_back(productJSON(cloud, row));
  return ok({{"products", list}});
}

nlohmann::json help(const CloudEmulator& cloud, CloudRecords& records, const CloudRequest& request) {
  const std::string productId = request.param("productId");
  if (productId.empty()) return failure(110, "缺少必要参数");
  auto rows = records.query(
      "SELECT product_id, netconfig_code, x_config_key, intro, product_name FROM products WHERE product_id = ?1",
      {productId});
  if (rows.empty()) return failure(3003, "产品不存在");
  const auto& row = rows[0];
  return ok({{"help",
              {{"productId", row[0]},
               {"netconfigCode", row[1]},
               {"xConfigKey", row[2]},
               {"intro", row[3]},
               {"help", row[4] + "配网帮助"},
               {"image", pictureURL(cloud, row[0])}}}});
}

// The user's gateways: the devices the user owns whose product is a gateway of the catalogue.
nlohmann::json gateways(CloudRecords& records, const CloudRequest& request) {
  if (request.param("productId").empty()) return failure(110, "缺少必要参数");
  nlohmann::json list = nlohmann::json::array();
  for (const auto& device : records.devicesOf(request.user->uid)) {
    // A device whose product is missing from the catalogue finds no row either and is left out.
    if (records.query("SELECT 1 FROM products WHERE product_id = ?1 AND is_gw = '1'", {device.productId}).empty())
      continue;
    // The status may be stored as text or as a number. A number 1 is dumped as 1, while dumping
    // text would add quotes, so text is taken as it is. A device without a status counts as "1".
    const auto status = device.extra.value("status", nlohmann::json("1"));
    list.push_back({{"deviceId", device.deviceId},
                    {"deviceName", device.name},
                    {"status", status.is_string() ? status.get<std::string>() : status.dump()}});
  }
  return ok({{"devices", list}});
}

// Appends one PNG chunk: length, type, data and CRC. The length counts the data alone, while the
// CRC covers type and data, which is why these two are joined first. An empty IEND still takes 12
// bytes.
void appendChunk(std::string& png, const char* type, const std::string& data) {
  const auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  be32(static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  png += typed;
  be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

std::string cataloguePictureURL(const CloudEmulator& cloud, const std::string& productId) {
  for (const auto& p : kSeedProducts)
    if (productId == p.productId) return pictureURL(cloud, productId);
  return "";
}

std::string productPicturePNG(const std::string& productId) {
  uint32_t colour = 0x888888;
  for (const auto& p : kSeedProducts)
    if (productId == p.productId) colour = p.colour;
  return discPicturePNG(colour);
}

std::string discPicturePNG(uint32_t colour) {
  // A disc of the colour with a white ring inside, on transparency: 120 x 120 RGBA.
  constexpr int kSide = 120;
  std::string raw;
  // Each row is one filter byte and 120 pixels of 4 bytes: 481 bytes, or 57720 for the whole
  // picture.
  raw.reserve(static_cast<size_t>(kSide) * (kSide * 4 + 1));
  for (int y = 0; y < kSide; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < kSide; ++x) {
      // Measured from the pixel's middle, so the disc is symmetrical: columns 59 and 60 are both
      // 0.5 from the centre at 60.
      const double r = std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0);
      const bool disc = r <= kSide / 2.0 - 2;
      const bool ring = r >= 22 && r <= 30;
      const uint32_t c = ring ? 0xFFFFFF : colour;
      raw.push_back(static_cast<char>((c >> 16) & 0xFF));
      raw.push_back(static_cast<char>((c >> 8) & 0xFF));
      raw.push_back(static_cast<char>(c & 0xFF));
      raw.push_back(static_cast<char>(disc ? 0xFF : 0));
    }
  }
  // compressBound gives the worst case, so the output fits. packedSize goes in as the room
  // available and comes back as the bytes written, to which the string is then cut.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
  packed.resize(packedSize);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  for (uint32_t v : {uint32_t(kSide), uint32_t(kSide)})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>((v >> shift) & 0xFF));
  // The length is given because the zero bytes would end a plain C string after two bytes. With
  // width and height this makes the 13 bytes of IHDR.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", packed);
  appendChunk(png, "IEND", "");
  return png;
}

void installCatalogueFunctions(CloudEmulator& cloud) {
  CloudRecords& records = cloud.records();
  createTables(records);
  seed(records);
  for (const auto& p : kSeedProducts)
    cloud.serveFile(pictureName(p.productId), {productPicturePNG(p.productId), "image/png"});

  cloud.setFunction("product/category",
                    signedFunction({}, [&records](const CloudRequest&) { return categories(records); }));
  cloud.setFunction("product/list", signedFunction({"categoryId"}, [&cloud, &records](const CloudRequest& r) {
                      return products(cloud, records, r);
                    }));
  cloud.setFunction("product/help", signedFunction({"productId"}, [&cloud, &records](const CloudRequest& r) {
                      return help(cloud, records, r);
                    }));
  cloud.setFunction("device/list/gw",
                    signedFunction({"productId"}, [&records](const CloudRequest& r) { return gateways(records, r); }));
}

}  // namespace kzcloud
