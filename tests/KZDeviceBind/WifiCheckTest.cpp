// The Wi-Fi step's checks, in order: network, password (bytes of UTF-8, 8 to 63, open networks
// only where the access point hands the settings over), then the product help.
#include <gtest/gtest.h>

#include "KZDeviceBindWifiCheck.h"

TEST(WifiCheck, ChecksRunInOrderWithTheirNotices) {
  const std::string ok8 = "12345678";
  struct Case {
    const char* what;
    KZDeviceBindWifiInput input;
    std::optional<std::string> notice;
  } cases[] = {
      {"all good", {"Home", ok8, "ck", "p1"}, std::nullopt},
      {"no network before a short password", {std::nullopt, "1", std::nullopt, std::nullopt}, kNotice_NoWifi},
      {"empty network name", {"", ok8, "ck", "p1"}, kNotice_NoWifi},
      {"7 characters", {"Home", "1234567", "ck", "p1"}, kNotice_PasswordTooShort},
      {"password before category", {"Home", "1234567", std::nullopt, std::nullopt}, kNotice_PasswordTooShort},
      {"63 bytes", {"Home", std::string(63, 'a'), "ck", "p1"}, std::nullopt},
      {"64 bytes", {"Home", std::string(64, 'a'), "ck", "p1"}, kNotice_PasswordTooLong},
      // Three Chinese characters are 9 bytes: long enough although only 3 characters.
      {"multi-byte", {"Home", "\xE5\xAF\x86\xE7\xA0\x81\xE5\x95\x8A", "ck", "p1"}, std::nullopt},
      {"22 Chinese characters are 66 bytes",
       {"Home",
        [] {
          std::string s;
          for (int i = 0; i < 22; ++i) s += "\xE5\xAF\x86";
          return s;
        }(),
        "ck", "p1"},
       kNotice_PasswordTooLong},
      {"open network, plain road", {"Home", "", "ck", "p1", false}, kNotice_OpenNetworkUnsupported},
      {"absent password, plain road", {"Home", std::nullopt, "ck", "p1", false}, kNotice_OpenNetworkUnsupported},
      {"open network, access point", {"Home", "", "ck", "p1", true}, std::nullopt},
      {"no config key", {"Home", ok8, "", "p1"}, kNotice_InvalidCategory},
      {"no product id", {"Home", ok8, "ck", std::nullopt}, kNotice_InvalidCategory},
  };
  for (const auto& c : cases) EXPECT_EQ(KZDeviceBindCheckWifiInput(c.input), c.notice) << c.what;
}
