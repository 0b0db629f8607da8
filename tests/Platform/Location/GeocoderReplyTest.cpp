// Reading a Nominatim reply: which address field is the locality, and what is an error.
#include <gtest/gtest.h>

#include "platform/Geocoder.h"

namespace {

// The locality comes from city before town, and from town before village. Empty text or a value of
// another type counts as absent, so the "state only" row has an area but no locality.
TEST(GeocoderReply, AddressFieldsAndErrors) {
  struct Case {
    const char* name;
    const char* body;
    // Zero doesn't imply an error: an object without an address is a valid answer with no result,
    // while an error reply, broken JSON or an array sets the error.
    size_t placemarks;
    std::optional<std::string> locality, area;
    bool error;
  };
  const Case cases[] = {
      {"city", R"({"address": {"city": "广州市", "town": "x", "state": "广东省"}})", 1, "广州市", "广东省", false},
      {"town", R"({"address": {"town": "从化", "village": "y"}})", 1, "从化", std::nullopt, false},
      {"village", R"({"address": {"village": "南岭村", "state": "广东省"}})", 1, "南岭村", "广东省", false},
      {"state only", R"({"address": {"state": "河南省", "city": ""}})", 1, std::nullopt, "河南省", false},
      {"wrong types", R"({"address": {"city": 3, "state": ["a"]}})", 1, std::nullopt, std::nullopt, false},
      {"no address", R"({"place_id": 1})", 0, std::nullopt, std::nullopt, false},
      {"service error", R"({"error": "Unable to geocode"})", 0, std::nullopt, std::nullopt, true},
      {"not JSON", "<html>502</html>", 0, std::nullopt, std::nullopt, true},
      {"array", "[]", 0, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<platform::Error> error;
    auto placemarks = platform::Geocoder::parseReply(c.body, {1, 2, 3}, error);
    // A wrong count ends the test here, before placemarks[0] could be read from an empty list.
    ASSERT_EQ(placemarks.size(), c.placemarks);
    EXPECT_EQ(error.has_value(), c.error);
    if (c.placemarks) {
      EXPECT_EQ(placemarks[0].locality, c.locality);
      EXPECT_EQ(placemarks[0].administrativeArea, c.area);
      // The coordinate is the one passed to parseReply, since none of these replies holds a
      // position.
      EXPECT_EQ(placemarks[0].location.latitude, 1);
    }
  }
}

}  // namespace
