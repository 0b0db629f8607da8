// kz control end to end: the handshake against the cloud emulator, the broker link over pinned TLS
// to mosquitto with the vendor plugin, and a simulated device answering on the broker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CloudFixture.h"
#include "KzRunner.h"
#include "MqttDevice.h"
#include "VendorBroker.h"

using kztest::runKz;

class KzControlTest : public kztest::CloudTest {
 protected:
  void SetUp() override {
    broker_ = std::make_unique<kzdevtest::VendorBroker>(brokerDir_.path());
    broker_->addToken("tok-control", "user-control");
    broker_->addDevice("dev-control", "user-control", "secret-control");
    kztest::CloudTest::SetUp();
  }
  kzcloud::CloudEmulator::Options options() override {
    auto o = kztest::CloudTest::options();
    o.liveServerUrl = "127.0.0.1:" + std::to_string(broker_->mosquitto().tlsSelfSignedPort());
    return o;
  }
  std::unique_ptr<kzsim::MqttDevice> startDevice(kzsim::ControlAnswer answer) {
    kzsim::MqttOptions o;
    o.port = broker_->mosquitto().port();
    o.secret = "secret-control";
    o.control = answer;
    auto device = std::make_unique<kzsim::MqttDevice>("dev-control", o);
    EXPECT_TRUE(device->start());
    return device;
  }
  std::map<std::string, std::string> env() {
    return {{"KZ_BASE_URL", cloud_->baseURL()},
            {"KZ_CA_FILE", cloud_->caFile().string()},
            {"KZ_APP_ID", kAppId},
            {"KZ_APP_KEY", kAppKey},
            {"KZ_TOKEN", "tok-control"},
            {"KZ_DATA_DIR", root_.path().string()},
            {"KZ_REACHABILITY", "wifi"},
            {"KZ_BROKER_CERT", broker_->writeDer(broker_->mosquitto().certificates().selfSignedDER, "KZCRT.der")}};
  }
  kztest::TempDir brokerDir_;
  std::unique_ptr<kzdevtest::VendorBroker> broker_;
};

TEST_F(KzControlTest, PrintsTheDevicesSnapshotWithTheValueAsANumber) {
  auto device = startDevice(kzsim::ControlAnswer::AckThenSnapshot);
  auto run = runKz({"control", "dev-control", "switch=1"}, env());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto snapshot = nlohmann::json::parse(run.lines().at(0));
  EXPECT_EQ(snapshot["senderId"], "dev-control");
  EXPECT_EQ(snapshot["snapshot"]["switch"], 1);  // sent as a number, not as "1"
}

TEST_F(KzControlTest, ASilentDeviceIsTheTimeoutErrorWithCodeTwo) {
  auto device = startDevice(kzsim::ControlAnswer::Silent);
  auto run = runKz({"control", "dev-control", "switch=on"}, env());
  EXPECT_NE(run.exitCode, 0);
  auto error = nlohmann::json::parse(run.err.substr(run.err.rfind('{')));
  EXPECT_EQ(error["code"], 2) << run.err;
  EXPECT_EQ(error["message"], "消息发送超时");
}
