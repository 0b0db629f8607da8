// kz scan and kz provision against the simulated device, inside the test's private namespace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "DeviceSim.h"
#include "KzRunner.h"
#include "TempRoot.h"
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

// Settings that would silently do the wrong thing are refused, each with an error that names it.
// In the private namespace: a refusal that failed would find no way off the machine.
TEST(KzSettingsTest, CarelessSettingsAreRefusedWithAClearError) {
  kztest::TempRoot root;
  const auto file = root.path() / "a-file";
  std::ofstream(file) << "x";
  const auto fifo = root.path() / "ca.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::map<std::string, std::string> cloud = {{"KZ_APP_ID", "app"},
                                                    {"KZ_APP_KEY", "key"},
                                                    {"KZ_TOKEN", "tok"},
                                                    {"KZ_REACHABILITY", "wifi"},
                                                    {"KZ_DATA_DIR", (root.path() / "data").string()},
                                                    {"KZ_BASE_URL", "https://127.0.0.1:9/"}};
  auto with = [&](std::map<std::string, std::string> changes) {
    auto env = cloud;
    for (auto& [k, v] : changes) env[k] = v;
    return env;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* says;  // in the error
  };
  const std::string longText(64, 'n');
  const Case cases[] = {
      {"data folder is a file", {"request", "test/echo"}, with({{"KZ_DATA_DIR", file.string()}}), "KZ_DATA_DIR"},
      {"data folder cannot be made",
       {"request", "test/echo"},
       with({{"KZ_DATA_DIR", "/proc/kz-no-such"}}),
       "KZ_DATA_DIR"},
      {"plain http to another machine",
       {"request", "test/echo"},
       with({{"KZ_BASE_URL", "http://198.51.100.7/api/"}}),
       "KZ_ALLOW_INSECURE_HTTP"},
      {"CA file is a FIFO", {"request", "test/echo"}, with({{"KZ_CA_FILE", fifo.string()}}), "FIFO"},
      {"SSID too long", {"provision", "--ssid", longText, "--password", "pw"}, {}, "--ssid is longer than 63"},
      {"password too long", {"provision", "--ssid", "home", "--password", longText}, {}, "--password is longer"},
      {"broadcast address", {"scan"}, {{"KZ_BROADCAST", "300.1.2.3"}}, "KZ_BROADCAST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = runKz(c.args, c.env);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  std::filesystem::remove(fifo);
}
