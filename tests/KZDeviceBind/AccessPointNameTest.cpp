// The access-point name rule of the join screen and the exported checksum functions.
#include <gtest/gtest.h>

#include "KZDeviceBindAccessPointName.h"
#include "KZDeviceBindChecksum.h"

TEST(AccessPointName, MatchesOnlyTheProductsPrefixAndItsLowerCaseChecksum) {
  struct Case {
    std::optional<std::string> name;
    bool matches;
  } cases[] = {
      {"smart-abc7a", true},   {"smart-abcdde", true},  // the bytes of smart-abcd add up to 0x3DE
      {"smart-abc7A", false},                           // upper-case digit
      {"smart-abc7b", false},                           // wrong sum
      {"smart-abcd7a", false}, {"SMART-abc7a", false},  // the prefix is case-sensitive
      {"smart-ab7a", false},   {"", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(KZDeviceBindIsAccessPointName(c.name, "abc"), c.matches) << *c.name;
  EXPECT_EQ(KZDeviceBindAccessPointName("abc"), "smart-abc7a");
}

TEST(AccessPointName, SumsTheUtf8BytesOfMultiByteNames) {
  // "smart-灯" is 6 + 3 bytes: the sum runs over the bytes, not the characters.
  const std::string stem = "smart-\xE7\x81\xAF";
  const std::string name = KZDeviceBindAccessPointName("\xE7\x81\xAF");
  EXPECT_EQ(name.substr(0, stem.size()), stem);
  unsigned sum = 0;
  for (unsigned char c : stem) sum += c;
  char digits[3] = {};
  hex2ascii(uint8_t(sum & 0xff), digits);
  EXPECT_EQ(name.substr(stem.size()), digits);
  EXPECT_TRUE(KZDeviceBindIsAccessPointName(name, "\xE7\x81\xAF"));
  // Without a product id any "smart-" name with a right checksum is taken.
  EXPECT_TRUE(KZDeviceBindIsAccessPointName(KZDeviceBindAccessPointName("xyz"), std::nullopt));
  EXPECT_FALSE(KZDeviceBindIsAccessPointName("smart-xyz00", std::nullopt));
}

TEST(AccessPointName, ChecksumAndHexDigits) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(get_checksum(abc, 3), 0x26);  // 0x61 + 0x62 + 0x63 = 0x126
  EXPECT_EQ(get_checksum(abc, 0), 0);
  EXPECT_EQ(get_checksum(nullptr, 5), 0);
  char out[3] = {'x', 'x', 'x'};
  hex2ascii(0x26, out);
  EXPECT_EQ(std::string(out, 3), "26x");  // no terminator is written
  hex2ascii(0xAF, out);
  EXPECT_EQ(std::string(out, 2), "af");
  hex2ascii(0x00, out);
  EXPECT_EQ(std::string(out, 2), "00");
}
