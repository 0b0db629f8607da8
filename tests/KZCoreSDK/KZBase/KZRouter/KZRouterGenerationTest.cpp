// Filling a pattern's placeholders.
#include <gtest/gtest.h>

#include "KZRouter.h"

namespace {

struct GenerationCase {
  std::string pattern;
  std::vector<nlohmann::json> values;
  std::string url;
};

TEST(KZRouterGeneration, FillsPlaceholdersInOrder) {
  const std::string scene = "kz://scene/:flag/:sceneId/:sceneIntro/:sceneName/:type/:source/:status";
  const std::vector<GenerationCase> cases = {
      {"kz://rndevicedetailindex/:deviceid", {"dev-42"}, "kz://rndevicedetailindex/dev-42"},
      {scene,
       {"Recommend", 9, "起床", "Morning", "manual", "1", "1"},
       "kz://scene/Recommend/9/起床/Morning/manual/1/1"},
      {"kz://a/:x/:y/:z", {"one", 2}, "kz://a/one/2/2"},  // fewer values: the last is reused
      {"kz://a/:x", {1.5}, "kz://a/1.5"},
      {"kz://a/:x", {"a/b"}, "kz://a/a%2Fb"},
      {"kz://a/:x", {"."}, "kz://a/."},                    // "." and "&" may stay
      {"kz://a/:x", {"k&v?w:%"}, "kz://a/k&v%3Fw%3A%25"},  // "?", ":" and "%" may not
      {"kz://a/:x", {"50%"}, "kz://a/50%"},                // nothing special: written as it is
      {"kz://a/:id/:idx", {"7", "8"}, "kz://a/7/7x"},      // filling :id also rewrites :idx
      {"kz://a/:id.html?q=:v", {"3", "4"}, "kz://a/3.html?q=4"},
      {"kz://a/:/b", {"x"}, "kz://a/:/b"},  // ":" before a special character is no placeholder
      {"kz://a/:", {"x"}, "kz://a/:"},      // nor is a ":" that ends the pattern
      {"kz://a/:x", {}, "kz://a/:x"},       // no values: the pattern as it is
      {"kz://home/index", {"x"}, "kz://home/index"},
  };
  for (const auto& c : cases) EXPECT_EQ(KZRouter::generateURLWithPattern(c.pattern, c.values), c.url) << c.pattern;
}

TEST(KZRouterGeneration, SpecialCharacters) {
  for (const char* text : {"a/b", "a?b", "a&b", "a.b"}) EXPECT_TRUE(KZRouter::checkIfContainsSpecialCharacter(text));
  for (const char* text : {"", "ab", "a:b", "a%b"}) EXPECT_FALSE(KZRouter::checkIfContainsSpecialCharacter(text));
}

}  // namespace
