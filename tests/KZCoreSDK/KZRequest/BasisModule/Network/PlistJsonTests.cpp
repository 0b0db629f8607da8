#include "KZPlistJson.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>";
}

TEST(PlistJson, RepliesAndCacheHeadersDifferOnlyInHowIntegersAreRead) {
  // The cache stores -1 in the list's unsigned integer as 2^64 - 1.
  const auto text = plist(
      "<dict><key>length</key><integer>18446744073709551615</integer>"
      "<key>name</key><string>设备</string><key>on</key><true/>"
      "<key>list</key><array><real>1.5</real><data>AAE=</data></array></dict>");
  auto reply = KZPlistDictionary(text, KZPlistIntegers::Unsigned);
  auto header = KZPlistDictionary(text, KZPlistIntegers::Signed);
  ASSERT_TRUE(reply && header);
  EXPECT_EQ((*reply)["length"], nlohmann::json(18446744073709551615ull));
  EXPECT_EQ((*header)["length"], nlohmann::json(-1));
  for (const auto* dict : {&*reply, &*header}) {
    EXPECT_EQ((*dict)["name"], "设备");
    EXPECT_EQ((*dict)["on"], true);
    EXPECT_EQ((*dict)["list"][0], 1.5);
    EXPECT_EQ((*dict)["list"][1], nlohmann::json::binary({0, 1}));
  }
}

TEST(PlistJson, RefusesWhatAJsonValueCannotHold) {
  const std::string cases[] = {
      plist("<array><string>a</string></array>"),                       // root is no dictionary
      plist("<dict><key>k</key><string>\xC3(</string></dict>"),         // text that is not UTF-8
      plist("<dict><key>\xED\xA0\x80</key><string>v</string></dict>"),  // key that is not UTF-8
      "not a property list",
      "",
  };
  for (const auto& text : cases) EXPECT_FALSE(KZPlistDictionary(text, KZPlistIntegers::Unsigned)) << text;

  std::string deep = "<dict><key>k</key>";
  for (int i = 0; i < 200; ++i) deep += "<array>";
  for (int i = 0; i < 200; ++i) deep += "</array>";
  EXPECT_FALSE(KZPlistDictionary(plist(deep + "</dict>"), KZPlistIntegers::Signed));
}

}  // namespace
