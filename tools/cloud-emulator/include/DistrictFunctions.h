#pragma once
// The cloud's districts: "district/list" (the children of a parent adcode, from a small
// province/city/district tree with coordinates) and a Nominatim-style reverse geocoder at
// "/reverse?format=jsonv2&lat=..&lon=.." (the nearest district of the tree), both from SQLite.
#include <string>

namespace kzcloud {

class CloudEmulator;
class CloudRecords;

// Adds "district/list" (signed "padcode") and "reverse" (plain JSON, unsigned, as the geocoding
// service answers) to the emulator's function table, and seeds the district tree.
void installDistrictFunctions(CloudEmulator& cloud);

// Adds one district (tests and demos that want more than the seeded tree).
void addDistrict(CloudRecords& records, const std::string& adcode, const std::string& padcode, const std::string& name,
                 const std::string& level, const std::string& latitude, const std::string& longitude);

}  // namespace kzcloud
