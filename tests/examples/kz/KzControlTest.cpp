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

TEST_F(KzControlTest, PrintsTheDevicesSnapshotWithTheValueAsANumberAndItsReportReachesTheCloud) {
  cloud_->records().addUser({"user-control", "tok-control", "Control"});
  auto device = startDevice(kzsim::ControlAnswer::AckThenSnapshot);
  auto run = runKz({"control", "dev-control", "switch=1"}, env());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto snapshot = nlohmann::json::parse(run.lines().at(0));
  EXPECT_EQ(snapshot["senderId"], "dev-control");
  EXPECT_EQ(snapshot["snapshot"]["switch"], 1);  // sent as a number, not as "1"
  // kz waited for the delivery report before it exited: it is there at once.
  auto reports = cloud_->records().query("SELECT topic FROM delivery_reports WHERE kind = 'send'", {});
  EXPECT_EQ(reports.size(), 1u);
}

// A broker link that cannot come up says why, with the exit code of its kind.
TEST_F(KzControlTest, BrokerLinkFailuresSayWhy) {
  auto device = startDevice(kzsim::ControlAnswer::AckThenSnapshot);
  struct Case {
    const char* name;
    std::map<std::string, std::string> change;
    int exit;
    const char* text;
  };
  const Case cases[] = {
      {"no certificate", {{"KZ_BROKER_CERT", "/nonexistent.der"}}, 3, "broker certificate"},
      {"pin fails", {{"KZ_BROKER_CERT", ""}}, 5, "\"cause\""},
      {"refused token", {{"KZ_TOKEN", "tok-unknown"}}, 7, "账号或密码错误"},
      {"unreachable", {{"KZ_REACHABILITY", "none"}}, 4, "unreachable"},
  };
  for (auto c : cases) {
    auto e = env();
    if (std::string(c.name) == "pin fails")  // another certificate than the broker's
      c.change["KZ_BROKER_CERT"] = broker_->writeDer(broker_->mosquitto().certificates().caDER, "other.der");
    for (const auto& [k, v] : c.change) e[k] = v;
    // A wait no loaded machine runs out of: an answer that came only when it did says so.
    e["KZ_LINK_TIMEOUT"] = "120";
    auto run = runKz({"control", "dev-control", "switch=1"}, e);
    EXPECT_EQ(run.exitCode, c.exit) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(run.err.find("did not come up within"), std::string::npos)
        << c.name << ": the cause was known long before the wait ran out\n"
        << run.err;
  }
  // What the check above looks for: a wait that runs out says so.
  auto e = env();
  e["KZ_LINK_TIMEOUT"] = "0.001";
  e["KZ_TOKEN"] = "tok-unknown";
  auto run = runKz({"control", "dev-control", "switch=1"}, e);
  EXPECT_NE(run.err.find("did not come up within 0.001 s"), std::string::npos) << run.err;
}

TEST_F(KzControlTest, ASilentDeviceIsTheTimeoutErrorWithCodeTwo) {
  auto device = startDevice(kzsim::ControlAnswer::Silent);
  auto run = runKz({"control", "dev-control", "switch=on"}, env());
  EXPECT_NE(run.exitCode, 0);
  auto error = nlohmann::json::parse(run.err.substr(run.err.rfind('{')));
  EXPECT_EQ(error["code"], 2) << run.err;
  EXPECT_EQ(error["message"], "消息发送超时");
}
