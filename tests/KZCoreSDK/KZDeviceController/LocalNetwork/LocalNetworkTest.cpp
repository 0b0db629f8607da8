// Local network facts inside the private namespace: lo with 127.0.0.1/8, routes the test adds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "KZGateway.h"
#include "KZLocalNetworkInfo.h"
#include "Shell.h"
#include "platform/NetworkInterfaces.h"
#include "platform/Settings.h"
#include "platform/WifiInfo.h"

namespace {

class LocalNetwork : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::Settings::shared().value("KZ_INTERFACE"), "lo"); }
  void TearDown() override {
    platform::Settings::shared().resetHostValues();
    platform::WifiInfo::shared().setFake(std::nullopt);
  }
  static std::string gatewayText() {
    uint8_t* gateway = getdefaultgateway();
    std::string text = platform::NetworkInterfaces::dotted({gateway[0], gateway[1], gateway[2], gateway[3]});
    std::free(gateway);
    return text;
  }
};

TEST_F(LocalNetwork, DescribesTheProvisioningInterface) {
  const auto info = KZLocalNetworkInfo::getGatewayIpForCurrentWiFi();
  EXPECT_EQ(info.value("broadCastIp", ""), "127.255.255.255");  // the KZ_BROADCAST setting
  EXPECT_EQ(info.value("localIp", ""), "127.0.0.1");
  EXPECT_EQ(info.value("subnetMask", ""), "255.0.0.0");
  EXPECT_EQ(info.value("interface", ""), "lo");
  EXPECT_EQ(info.value("ip", ""), "0.0.0.0");  // no gateway route yet

  // Without the setting, lo has no broadcast address: only "ip" is left, and callers fall
  // back to 255.255.255.255.
  platform::Settings::shared().set("KZ_BROADCAST", "");
  const auto bare = KZLocalNetworkInfo::getGatewayIpForCurrentWiFi();
  EXPECT_FALSE(bare.contains("broadCastIp"));
  EXPECT_TRUE(bare.contains("ip"));
}

TEST_F(LocalNetwork, GatewaysComeFromTheRoutingTable) {
  uint32_t gateway = 0;
  EXPECT_EQ(getLocalIP(&gateway), -1);
  ASSERT_EQ(kztest::runShell("ip route add default via 127.0.0.3 dev lo"), 0);
  ASSERT_EQ(kztest::runShell("ip route add 10.20.0.0/16 via 127.0.0.2 dev lo"), 0);
  // The last gateway route listed wins (the kernel lists the default route first).
  EXPECT_EQ(gatewayText(), "127.0.0.2");
  // getLocalIP takes the default route through the provisioning interface.
  ASSERT_EQ(getLocalIP(&gateway), 0);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&gateway);
  EXPECT_EQ(platform::NetworkInterfaces::dotted({bytes[0], bytes[1], bytes[2], bytes[3]}), "127.0.0.3");

  platform::Settings::shared().set("KZ_INTERFACE", "wlan-none");
  EXPECT_EQ(getLocalIP(&gateway), -1);
}

TEST_F(LocalNetwork, WifiNameAndPortalComeFromTheWifiService) {
  // The namespace has no wireless interface.
  EXPECT_EQ(KZLocalNetworkInfo::GetWifiName(), std::nullopt);
  EXPECT_FALSE(KZLocalNetworkInfo::forceMakeCurrentWifiReachable());
  platform::WifiInfo::shared().setFake(platform::WifiInfo::Fake{{"wlan0"}, "SMART-1001", true});
  EXPECT_EQ(KZLocalNetworkInfo::GetWifiName(), "SMART-1001");
  EXPECT_TRUE(KZLocalNetworkInfo::forceMakeCurrentWifiReachable());
  platform::WifiInfo::shared().setFake(platform::WifiInfo::Fake{{}, "ignored", true});
  EXPECT_EQ(KZLocalNetworkInfo::GetWifiName(), std::nullopt);
}

TEST(RouteDump, MalformedMessagesAreRefused) {
  uint8_t junk[64];
  std::memset(junk, 0xFF, sizeof junk);
  EXPECT_FALSE(platform::NetworkInterfaces::parseRouteDump(junk, sizeof junk));
  const uint8_t tooShort[4] = {1, 2, 3, 4};
  EXPECT_TRUE(platform::NetworkInterfaces::parseRouteDump(tooShort, sizeof tooShort)->empty());
}

}  // namespace
