/*
 * Answers the app's home screen: the user's devices and scenes, indoor and outdoor weather,
 * subscribing and starting a scene. Installing creates the tables, seeds default products and
 * scenes, and registers handlers that work on the shared records. Device state set through
 * setDeviceState() travels in the device's extra object and comes out again in index. Outdoor
 * weather is not stored but calculated from the requested place, while subscriptions and scene
 * starts are only logged as events.
 */
#include "HomeFunctions.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "CatalogueFunctions.h"
#include "CloudEmulator.h"
#include "platform/JsonLimits.h"

namespace kzcloud {

namespace {

// The product the simulated device is by default: one switch, "power".
constexpr const char* kDefaultProductId = "1001";
constexpr const char* kLightProductId = "1002";

void createTables(CloudRecords& records) {
  records.query(
      "CREATE TABLE IF NOT EXISTS home_products (product_id TEXT PRIMARY KEY, product_image TEXT NOT NULL,"
      " control_parameter TEXT NOT NULL)",
      {});
  // The uid '*' marks the shared scenes, shown to users who have none of their own.
  records.query(
      "CREATE TABLE IF NOT EXISTS home_scenes (uid TEXT NOT NULL, scene_id TEXT NOT NULL, scene TEXT NOT NULL,"
      " PRIMARY KEY (uid, scene_id))",
      {});
  records.query("CREATE TABLE IF NOT EXISTS home_readings (uid TEXT PRIMARY KEY, readings TEXT NOT NULL)", {});
  records.query("CREATE TABLE IF NOT EXISTS home_events (kind TEXT NOT NULL, uid TEXT NOT NULL, detail TEXT NOT NULL)",
                {});
}

void seed(CloudRecords& records) {
  // The Wi-Fi plug and the Wi-Fi light: one switch each.
  for (const char* productId : {kDefaultProductId, kLightProductId})
    if (records.query("SELECT 1 FROM home_products WHERE product_id = ?1", {productId}).empty())
      putHomeProduct(
          records, productId, "",
          nlohmann::json::array({{{"key", "power"},
                                  {"name", "开关"},
                                  {"type", "bool"},
                                  {"value", {{{"val", "0"}, {"desc", "关"}}, {{"val", "1"}, {"desc", "开"}}}}}}));
  // Shared scenes are seeded only when there are none at all, so an edited set is left as it is.
  if (records.query("SELECT 1 FROM home_scenes WHERE uid = '*'", {}).empty()) {
    putScene(records, "*", {{"sceneId", "s-home"}, {"sceneName", "回家"}, {"sceneIntro", "回家模式"}, {"status", "1"}});
    putScene(records, "*",
             {{"sceneId", "s-leave"}, {"sceneName", "离家"}, {"sceneIntro", "离家模式"}, {"status", "1"}});
    // Status "0" makes this the seeded scene that startScene() refuses with 4002.
    putScene(records, "*",
             {{"sceneId", "s-sleep"}, {"sceneName", "睡眠"}, {"sceneIntro", "睡眠模式"}, {"status", "0"}});
  }
}

nlohmann::json parsed(const std::string& text) {
  auto value = platform::parseJsonBounded(text);
  // A discarded parse result can't be written out as valid JSON, so it is turned into null before
  // it goes into a reply.
  return value.is_discarded() ? nlohmann::json() : value;
}

nlohmann::json scenesOf(CloudRecords& records, const std::string& uid) {
  auto rows = records.query("SELECT scene FROM home_scenes WHERE uid = ?1 ORDER BY rowid", {uid});
  // A user's own scenes replace the shared ones and are not merged with them: one scene of their
  // own hides all the shared ones.
  if (rows.empty()) rows = records.query("SELECT scene FROM home_scenes WHERE uid = '*' ORDER BY rowid", {});
  nlohmann::json scenes = nlohmann::json::array();
  for (const auto& row : rows) scenes.push_back(parsed(row[0]));
  return scenes;
}

nlohmann::json deviceItem(const CloudEmulator& cloud, CloudRecords& records, const DeviceRecord& device) {
  nlohmann::json item = {{"deviceId", device.deviceId},
                         {"deviceMac", device.mac},
                         {"productId", device.productId},
                         {"isAdmin", "1"},
                         {"top", "0"},
                         {"isGw", "0"}};
  if (!device.name.empty()) item["deviceName"] = device.name;
  // A device whose state was never set counts as status "1".
  item["status"] = device.extra.value("status", std::string("1"));
  // The snapshot is sent as a string holding JSON text, not as a nested object, and is left out
  // unless an object was stored.
  if (auto state = device.extra.find("snapshot"); state != device.extra.end() && state->is_object())
    item["snapshot"] = state->dump();
  auto product = records.query("SELECT product_image, control_parameter FROM home_products WHERE product_id = ?1",
                               {device.productId});
  // A product without a row here still yields an item, just without controlParameter.
  if (!product.empty()) {
    item["productImage"] = product[0][0];
    item["controlParameter"] = parsed(product[0][1]);
  }
  // Without a picture of its own, a product of the catalogue shows the picture the binding
  // screens showed for it.
  if (item.value("productImage", "").empty()) {
    auto picture = cataloguePictureURL(cloud, device.productId);
    if (!picture.empty()) item["productImage"] = picture;
  }
  return item;
}

// A place as the app sends it: a district code, or a position. Anything unreadable is no place.
struct Place {
  std::string adcode;
  std::optional<double> lat, lon;
  // Half a position is not enough: without a code, both coordinates must be readable.
  bool known() const { return !adcode.empty() || (lat && lon); }
};

std::optional<double> coordinate(const std::string& text, double limit) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // Rejects trailing characters, non-finite values and anything beyond the limit in either
  // direction: with a limit of 90, "-90" passes and "90.5" does not.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || std::fabs(value) > limit) return std::nullopt;
  return value;
}

Place placeOf(const CloudRequest& request, const char* codeKey) {
  Place place;
  // Cuts the code to 12 bytes, which bounds the work of hashing it in outdoorWeather().
  place.adcode = request.param(codeKey).substr(0, 12);
  place.lat = coordinate(request.param("lat"), 90);
  place.lon = coordinate(request.param("lot"), 180);
  return place;
}

// The kinds of outdoor weather, each with an icon the emulator serves under /files/weather/.
struct WeatherKind {
  const char* text;
  const char* icon;
  uint32_t colour;
};
constexpr WeatherKind kWeatherKinds[] = {
    {"晴", "sunny", 0xF5A623}, {"多云", "cloudy", 0xB0BEC5}, {"阴", "overcast", 0x78909C}, {"小雨", "rain", 0x4A90E2}};

// Used both to serve the icon and to build its URL, so the two can't drift apart.
std::string weatherIconName(const WeatherKind& kind) { return std::string("weather/") + kind.icon + ".png"; }

// The outdoor weather, the same for the same place so that tests can name it.
nlohmann::json outdoorWeather(const CloudEmulator& cloud, const Place& place) {
  // The place must be known(), because the position is dereferenced when there is no code; a code
  // wins over a position. Code "440106" hashes to 543. Position 23.12, 113.36 rounds to 231 and
  // 1134 tenths of a degree, and their sum 1365 gives 365, so places that round to the same tenths
  // share their weather.
  int seed = 0;
  if (!place.adcode.empty())
    for (char c : place.adcode) seed = (seed * 31 + c) % 1000;
  else
    seed = static_cast<int>(std::fabs(std::round(*place.lat * 10) + std::round(*place.lon * 10))) % 1000;
  static const char* const kAir[] = {"优", "良", "轻度污染"};
  // All values derive from the one seed. With 543, 543 % 4 = 3 selects 小雨, the temperature is 5 +
  // 18 = 23, and 543 % 3 = 0 gives the air text 优.
  const auto& kind = kWeatherKinds[seed % 4];
  return {{"temp", std::to_string(5 + seed % 25)},
          {"text", kind.text},
          {"icon", cloud.baseURL() + "files/" + weatherIconName(kind)},
          {"airText", kAir[seed % 3]},
          {"airValue", std::to_string(20 + seed % 80)},
          {"pm25", std::to_string(5 + seed % 60)},
          {"humidity", std::to_string(30 + seed % 50)},
          {"windDir", "东北风"},
          {"windLevel", std::to_string(1 + seed % 4)}};
}

// Needs request.user to be set, as do the indoor, scene and subscribe handlers.
nlohmann::json index(const CloudEmulator& cloud, CloudRecords& records, const CloudRequest& request) {
  nlohmann::json devices = nlohmann::json::array();
  for (const auto& device : records.devicesOf(request.user->uid)) devices.push_back(deviceItem(cloud, records, device));
  nlohmann::json data = {{"devices", devices}, {"scenes", scenesOf(records, request.user->uid)}};
  // The app's spelling of the district code in this one call.
  Place place = placeOf(request, "adcoe");
  // Without a usable place the weather is simply left out and the call still succeeds, whereas
  // outdoors() fails with 110.
  if (place.known()) data["weather"] = outdoorWeather(cloud, place);
  return ok(data);
}

nlohmann::json outdoors(const CloudEmulator& cloud, const CloudRequest& request) {
  Place place = placeOf(request, "adcode");
  if (!place.known()) return failure(110, "缺少必要参数");
  return ok(outdoorWeather(cloud, place));
}

nlohmann::json indoor(CloudRecords& records, const CloudRequest& request) {
  auto rows = records.query("SELECT readings FROM home_readings WHERE uid = ?1", {request.user->uid});
  // Stored readings are returned whole and are not merged with the fixed defaults below.
  if (!rows.empty()) return ok(parsed(rows[0][0]));
  return ok({{"temperature", 24}, {"humidity", 45}, {"pm2dot5", 12}, {"co2", 420}, {"ch2o", 0.02}});
}

nlohmann::json startScene(CloudRecords& records, const CloudRequest& request) {
  const std::string sceneId = request.param("sceneId");
  if (sceneId.empty()) return failure(110, "缺少必要参数");
  // Searches the same list that index shows, so a shared scene hidden by the user's own scenes
  // gives 4001.
  for (const auto& scene : scenesOf(records, request.user->uid)) {
    if (scene.value("sceneId", "") != sceneId) continue;
    if (scene.value("status", "") != "1") return failure(4002, "场景未配置");
    // Starting a scene changes no device; this row is its only effect, and it is written only once
    // the scene is found with status "1".
    records.query("INSERT INTO home_events (kind, uid, detail) VALUES ('scene/start', ?1, ?2)",
                  {request.user->uid, sceneId});
    return ok();
  }
  return failure(4001, "场景不存在");
}

}  // namespace

// Replaces the product's whole row. With an empty productImage, deviceItem() falls back to the
// catalogue picture.
void putHomeProduct(CloudRecords& records, const std::string& productId, const std::string& productImage,
                    const nlohmann::json& controlParameter) {
  records.query(
      "INSERT OR REPLACE INTO home_products (product_id, product_image, control_parameter) VALUES (?1, ?2, ?3)",
      {productId, productImage, controlParameter.dump()});
}

void putScene(CloudRecords& records, const std::string& uid, const nlohmann::json& scene) {
  // The key comes from the scene itself. Scenes without a sceneId share the empty key, so for one
  // uid a second overwrites the first. Storing a scene again also moves it to the end of the list.
  records.query("INSERT OR REPLACE INTO home_scenes (uid, scene_id, scene) VALUES (?1, ?2, ?3)",
                {uid, scene.value("sceneId", ""), scene.dump()});
}

// Afterwards the user sees the shared scenes again. With uid '*' the shared set itself is removed,
// and the next installation seeds it anew.
void removeScenes(CloudRecords& records, const std::string& uid) {
  records.query("DELETE FROM home_scenes WHERE uid = ?1", {uid});
}

void setDeviceState(CloudRecords& records, const std::string& deviceId, const nlohmann::json& snapshot,
                    const std::string& status) {
  auto device = records.device(deviceId);
  // An unknown device is ignored rather than created.
  if (!device) return;
  // Changes only these two keys of the record just read, so other entries in extra are kept when
  // putDevice() replaces the row.
  device->extra["snapshot"] = snapshot;
  device->extra["status"] = status;
  records.putDevice(*device);
}

void installHomeFunctions(CloudEmulator& cloud) {
  CloudRecords& records = cloud.records();
  createTables(records);
  // Seeding queries the tables, so it has to follow createTables().
  seed(records);
  cloud.setFunction("index",
                    signedFunction({}, [&cloud, &records](const CloudRequest& r) { return index(cloud, records, r); }));
  cloud.setFunction("weather/today/home",
                    signedFunction({}, [&records](const CloudRequest& r) { return indoor(records, r); }));
  cloud.setFunction("weather/today/outdoors",
                    signedFunction({}, [&cloud](const CloudRequest& r) { return outdoors(cloud, r); }));
  // Draws one picture per weather kind from its colour, under the name that outdoorWeather() puts
  // in its links.
  for (const auto& kind : kWeatherKinds)
    cloud.serveFile(weatherIconName(kind), {discPicturePNG(kind.colour), "image/png"});
  cloud.setFunction("device/subscribe/all", signedFunction({}, [&records](const CloudRequest& r) {
                      records.query("INSERT INTO home_events (kind, uid, detail) VALUES ('subscribe', ?1, '')",
                                    {r.user->uid});
                      return ok();
                    }));
  cloud.setFunction("scene/start",
                    signedFunction({"sceneId"}, [&records](const CloudRequest& r) { return startScene(records, r); }));
}

}  // namespace kzcloud
