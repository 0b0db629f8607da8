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

// A NUL inside a text: libplist's own getters abort the process on one, and a reply is outside
// input. A list with one, in a key or a value, is refused; binary lists without one read as before.
template <size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

TEST(PlistJson, NulInsideATextIsRefusedWithoutStoppingTheProcess) {
  const std::string refused[] = {
      plist(bytes("<dict><key>k</key><string>x\0y</string></dict>")),
      // {"a\0b": 1}
      bytes("bplist00\xd1\x01\x02\x53\x61\x00\x62\x10\x01\x08\x0b\x0f\x00\x00\x00\x00\x00\x00\x01\x01\x00"
            "\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x11"),
      // a UTF-16 key holding U+0000, as a fuzzer found it
      bytes("bplist00\xd2\x01\x02\x03\x0a\x64\x65\x00\x00\x00\x54\x99\x9e\x8b\xa3\x10\x00\xd1\x05\x06\x51\x6e"
            "\xa3\x07\x08\x09\x10\x01\x10\x02\xd1\x0a\x0b\x51\x78\x42\x00\x01\x08\x0d\x12\x17\x19\x1c\x1e\x22"
            "\x24\x26\x29\x2b\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x0c\x00\x00\x00\x00"
            "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x2e"),
      // tables pointing past the end
      bytes("bplist00\xd1\x01\x02\x53\x61\x00\x62\x10\x01\x08\x0b\x0f\x00\x00\x00\x00\x00\x00\x01\x01\x00"
            "\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf0"),
  };
  for (const auto& list : refused) EXPECT_FALSE(KZPlistDictionary(list, KZPlistIntegers::Unsigned));

  // {"name": "x", "on": true, "n": [1, 2]} and {"ok": "设"}
  auto binary = KZPlistDictionary(
      bytes("bplist00\xd3\x01\x02\x03\x04\x07\x08\x51\x6e\x54\x6e\x61\x6d\x65\x52\x6f\x6e\xa2\x05\x06\x10"
            "\x01\x10\x02\x51\x78\x09\x08\x0f\x11\x16\x19\x1c\x1e\x20\x22\x00\x00\x00\x00\x00\x00\x01\x01"
            "\x00\x00\x00\x00\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
            "\x23"),
      KZPlistIntegers::Unsigned);
  ASSERT_TRUE(binary);
  EXPECT_EQ(*binary, (nlohmann::json{{"name", "x"}, {"on", true}, {"n", {1, 2}}}));
  auto wide = KZPlistDictionary(
      bytes("bplist00\xd1\x01\x02\x52\x6f\x6b\x61\x8b\xbe\x08\x0b\x0e\x00\x00\x00\x00\x00\x00\x01\x01\x00"
            "\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x11"),
      KZPlistIntegers::Unsigned);
  ASSERT_TRUE(wide);
  EXPECT_EQ((*wide)["ok"], "设");
}

// A binary list whose offset table names one dictionary of a thousand entries a thousand times:
// reading it once is cheap, checking each entry of the table afresh is not. It is refused.
TEST(PlistJson, BinaryListThatPointsManyTimesAtOneDictionaryIsRefused) {
  constexpr uint32_t kEntries = 1000, kObjects = 1000;
  auto put = [](std::string& out, uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(char((value >> (8 * i)) & 0xFF));
  };
  std::string list = "bplist00";
  list += "\xDF\x11";  // a dictionary, its count as a two-byte integer
  put(list, kEntries, 2);
  for (uint32_t i = 0; i < 2 * kEntries; ++i) put(list, 1, 2);  // every key and value: object 1
  const uint64_t text = list.size();
  list += "\x51k";  // object 1: "k"
  const uint64_t table = list.size();
  for (uint32_t i = 0; i < kObjects; ++i) put(list, i == 1 ? text : 8, 4);
  list.append(6, '\0');
  put(list, 4, 1);  // offset size
  put(list, 2, 1);  // reference size
  put(list, kObjects, 8);
  put(list, 0, 8);  // the top object
  put(list, table, 8);
  EXPECT_FALSE(KZPlistDictionary(list, KZPlistIntegers::Unsigned));
}

}  // namespace
