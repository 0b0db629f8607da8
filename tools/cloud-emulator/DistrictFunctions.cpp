/*
 * Serves a small tree of provinces, cities and districts kept in the records database, and finds
 * the district nearest to a position. Installing creates and seeds the table, then registers one
 * handler that lists the children of a code and another that geocodes. Both follow the same link:
 * a row's padcode holds the adcode of the row above it, and is empty for a province.
 */
#include "DistrictFunctions.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "CloudEmulator.h"

namespace kzcloud {

namespace {

// Coordinates are kept as text, as the table stores them and list() returns them; number() parses
// them when a distance is needed.
struct SeedDistrict {
  const char* adcode;
  const char* padcode;
  const char* name;
  const char* level;
  const char* latitude;
  const char* longitude;
};

// Two provinces with a few cities and districts each; the coordinates are those of the seats.
constexpr SeedDistrict kSeed[] = {
    {"440000", "", "广东省", "province", "23.132191", "113.266531"},
    {"440100", "440000", "广州市", "city", "23.125178", "113.280637"},
    {"440106", "440100", "天河区", "district", "23.124680", "113.361200"},
    {"440104", "440100", "越秀区", "district", "23.128812", "113.266841"},
    {"440300", "440000", "深圳市", "city", "22.543099", "114.057868"},
    {"440305", "440300", "南山区", "district", "22.531221", "113.930478"},
    {"440304", "440300", "福田区", "district", "22.541009", "114.050960"},
    {"330000", "", "浙江省", "province", "30.267446", "120.152791"},
    {"330100", "330000", "杭州市", "city", "30.274084", "120.155070"},
    {"330106", "330100", "西湖区", "district", "30.272934", "120.147376"},
    {"330102", "330100", "上城区", "district", "30.242081", "120.169482"},
    {"330200", "330000", "宁波市", "city", "29.868336", "121.543990"},
    {"330203", "330200", "海曙区", "district", "29.874452", "121.550627"},
};

void createTable(CloudRecords& records) {
  records.query(
      "CREATE TABLE IF NOT EXISTS districts (adcode TEXT PRIMARY KEY, padcode TEXT NOT NULL, name TEXT NOT NULL,"
      " level TEXT NOT NULL, latitude TEXT NOT NULL, longitude TEXT NOT NULL)",
      {});
  records.query("CREATE INDEX IF NOT EXISTS districts_by_parent ON districts (padcode)", {});
  // Seeds an empty table only, so districts added or changed earlier survive a restart.
  if (!records.query("SELECT 1 FROM districts LIMIT 1", {}).empty()) return;
  for (const auto& d : kSeed) addDistrict(records, d.adcode, d.padcode, d.name, d.level, d.latitude, d.longitude);
}

// Returns direct children only: "440000" gives 440100 and 440300, and an empty padcode gives the
// provinces. Rows come in insertion order, so a district stored again moves to the end of its
// list.
nlohmann::json list(CloudRecords& records, const CloudRequest& request) {
  auto rows =
      records.query("SELECT level, latitude, name, adcode, longitude FROM districts WHERE padcode = ?1 ORDER BY rowid",
                    {request.param("padcode")});
  nlohmann::json districts = nlohmann::json::array();
  for (const auto& row : rows)
    districts.push_back(
        {{"level", row[0]}, {"latitude", row[1]}, {"name", row[2]}, {"adcode", row[3]}, {"longitude", row[4]}});
  return ok({{"districtList", districts}});
}

// Accepts text only if strtod consumes all of it and the result is finite, so "12x", "nan" and
// "inf" give nothing.
std::optional<double> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Nominatim's answer: the nearest district of the tree, with its city and province above it.
nlohmann::json reverse(CloudRecords& records, const CloudRequest& request) {
  auto lat = number(request.param("lat"));
  auto lon = number(request.param("lon"));
  if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180) return {{"error", "Invalid coordinates"}};
  auto rows = records.query("SELECT adcode, padcode, name, level, latitude, longitude FROM districts", {});
  // Points into rows, which must stay unchanged until the reply is built; the loop variable has to
  // remain a reference for the same reason.
  const std::vector<std::string>* nearest = nullptr;
  double best = std::numeric_limits<double>::infinity();
  for (const auto& row : rows) {
    if (row[3] != "district") continue;
    auto dLat = number(row[4]);
    auto dLon = number(row[5]);
    if (!dLat || !dLon) continue;
    // Measured in plain degrees, with no correction for latitude. For 23.13, 113.35 it is about
    // 0.012 to 天河区 and 0.083 to 越秀区, so 天河区 wins.
    double distance = std::hypot(*dLat - *lat, *dLon - *lon);
    if (distance < best) {
      best = distance;
      nearest = &row;
    }
  }
  // Farther than about a degree from every district: the tree does not cover the place.
  if (!nearest || best > 1.0) return {{"error", "Unable to geocode"}};
  nlohmann::json address = {{"suburb", (*nearest)[2]}, {"country", "中国"}, {"country_code", "cn"}};
  std::string parent = (*nearest)[1];
  std::string display = (*nearest)[2];
  // Climbs at most two levels, which also ends the walk if the links form a loop. From 天河区, 440100
  // supplies the city 广州市 and 440000 the state 广东省, giving "天河区, 广州市, 广东省, 中国" as the display
  // name. A parent without a row ends the climb early.
  for (int up = 0; up < 2 && !parent.empty(); ++up) {
    auto above = records.query("SELECT name, level, padcode FROM districts WHERE adcode = ?1", {parent});
    if (above.empty()) break;
    address[above[0][1] == "city" ? "city" : "state"] = above[0][0];
    display += ", " + above[0][0];
    parent = above[0][2];
  }
  return {{"place_id", 1},          {"lat", request.param("lat")}, {"lon", request.param("lon")},
          {"category", "boundary"}, {"type", "administrative"},    {"display_name", display + ", 中国"},
          {"address", address}};
}

}  // namespace

// An existing adcode is replaced. Neither the parent nor the coordinates are checked here: a row
// with unreadable coordinates is still listed, but reverse() passes over it.
void addDistrict(CloudRecords& records, const std::string& adcode, const std::string& padcode, const std::string& name,
                 const std::string& level, const std::string& latitude, const std::string& longitude) {
  records.query(
      "INSERT OR REPLACE INTO districts (adcode, padcode, name, level, latitude, longitude)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      {adcode, padcode, name, level, latitude, longitude});
}

void installDistrictFunctions(CloudEmulator& cloud) {
  auto& records = cloud.records();
  // The table has to exist before the handlers can query it. They hold a reference to the records,
  // which must outlive them.
  createTable(records);

  FunctionSpec districtList;
  districtList.signedParams = {"padcode"};
  districtList.handler = [&records](const CloudRequest& r) { return list(records, r); };
  cloud.setFunction("district/list", districtList);

  // Served as the geocoding service answers: plain JSON, no envelope, no signature.
  FunctionSpec geocoder;
  geocoder.checkSignature = false;
  geocoder.handler = [&records](const CloudRequest& r) { return reverse(records, r); };
  cloud.setFunction("reverse", geocoder);
}

}  // namespace kzcloud
