// kz scan and kz provision against the simulated device, inside the test's private namespace.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DeviceSim.h"
#include "KzRunner.h"
#include "platform/Settings.h"

using kztest::runKz;

class KzDeviceStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::Settings::shared().value("KZ_INTERFACE"), "lo") << "run inside the private namespace";
  }
  std::unique_ptr<kzsim::DeviceSim> startDevice(kzsim::WifiBehaviour behaviour = {}) {
    kzsim::DeviceIdentity identity;
    identity.productId = "2002";
    identity.mac = "AABBCCDDEEFF";
    auto sim = std::make_unique<kzsim::DeviceSim>(kzsim::DeviceSimOptions{identity, behaviour});
    EXPECT_TRUE(sim->start());
    return sim;
  }
};

TEST_F(KzDeviceStepsTest, ScanPrintsEachAnsweringDeviceOnceAsAJsonLine) {
  kzsim::WifiBehaviour twice;
  twice.scanAnswers = {kzsim::ScanAnswer::Device, kzsim::ScanAnswer::Device};
  auto sim = startDevice(twice);
  auto run = runKz({"scan", "--product-id", "2002"});
  sim->stop();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto lines = run.lines();
  ASSERT_EQ(lines.size(), 1u) << run.out;
  auto device = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(device.dump().find(">>>>"), std::string::npos);
  EXPECT_NE(lines[0].find("AABBCCDDEEFF"), std::string::npos) << lines[0];
  // The library's diagnostics went to standard error, not into the results.
  EXPECT_NE(run.err.find(">>>>"), std::string::npos);
}

TEST_F(KzDeviceStepsTest, ProvisionPrintsTheDevicesMacAndProductIdWithoutThePassword) {
  auto sim = startDevice();
  auto run = runKz({"provision", "--ssid", "home", "--check-code", "123456"}, {{"KZ_WIFI_PASSWORD", "s3cret-pw"}});
  auto record = sim->wifi().record();
  sim->stop();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto result = nlohmann::json::parse(run.lines().at(0));
  EXPECT_EQ(result["mac"], "AABBCCDDEEFF");
  EXPECT_EQ(result["productId"], "2002");
  ASSERT_TRUE(record.settingsJson);
  EXPECT_NE(record.settingsJson->find("s3cret-pw"), std::string::npos);  // it reached the device
  EXPECT_EQ(run.out.find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(run.err.find("s3cret-pw"), std::string::npos);
}

TEST_F(KzDeviceStepsTest, ProvisionFailsWithAnErrorWhenTheDeviceIsSilent) {
  kzsim::WifiBehaviour silent;
  silent.softApSilent = true;
  auto sim = startDevice(silent);
  auto run = runKz({"provision", "--ssid", "home", "--password", "pw"});
  sim->stop();
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.out.empty()) << run.out;
  auto error = nlohmann::json::parse(run.err.substr(run.err.rfind('{')));
  EXPECT_EQ(error["domain"], "softap");
}

TEST(KzUsageTest, MissingArgumentsAreAUsageError) {
  EXPECT_EQ(runKz({"provision"}).exitCode, 2);
  EXPECT_EQ(runKz({"no-such-command"}).exitCode, 2);
  EXPECT_EQ(runKz({}).exitCode, 2);
}
