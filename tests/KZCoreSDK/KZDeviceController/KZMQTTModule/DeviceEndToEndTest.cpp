// The whole device path on real peers inside a private network namespace: the cloud emulator,
// mosquitto with the vendor plugin over pinned TLS, and a simulated device on the soft-AP and
// CoAP ports. A Wi-Fi find through soft-AP, LAN scan and cloud poll, then binding and control.
// Real time throughout: these are the few tests where the timings are the real ones.
#include "CloudFixture.h"
#include "DeviceSim.h"
#include "DeviceTestSupport.h"
#include "EmulatorRoad.h"
#include "KZLog.h"
#include "KZLogFacility.h"
#include "MQTTManager.h"
#include "VendorBroker.h"
#include "platform/Directories.h"
#include "platform/WifiInfo.h"

using nlohmann::json;

namespace {

constexpr const char* kDeviceId = "dev-e2e";
constexpr const char* kDeviceSecret = "device-secret-e2e";
constexpr const char* kToken = "token-e2e";

struct FindRecorder : KZFindDeviceDelegate {
  std::vector<int64_t> statuses;
  std::vector<json> found;
  void findDevice(const std::optional<json>& device, const std::optional<platform::Error>&) override {
    if (device) found.push_back(*device);
  }
  void findDeviceStatusChanged(int64_t status) override { statuses.push_back(status); }
};

class DeviceEndToEnd : public kztest::CloudTest {
 protected:
  kzcloud::CloudEmulator::Options options() override {
    auto o = kztest::CloudTest::options();
    o.persistentRecords = true;  // the broker plugin reads the same records
    return o;
  }

  void SetUp() override {
    kztest::CloudTest::SetUp();
    auto& records = cloud_->records();
    records.addUser({"user-e2e", kToken, "13800000000"});
    records.setDeviceSecret(kDeviceId, kDeviceSecret);
    broker_ = std::make_unique<kzdevtest::VendorBroker>(peerDir_.path() / "broker",
                                                        peerDir_.path() / "cloud" / "cloud.sqlite");

    auto& settings = platform::Settings::shared();
    settings.set("KZ_CA_FILE", cloud_->caFile().string());
    settings.set("KZ_BROKER_CERT", broker_->writeDer(broker_->mosquitto().certificates().selfSignedDER, "KZCRT.der"));
    auto client = records.issueClient(kAppId);
    auto& config = KZConfig_Private::sharedConfig();
    config.setAppId(kAppId);
    config.setAppKey(kAppKey);
    config.setClientId(client.clientId);
    config.setClientKey(client.clientKey);
    config.setToken(kToken);
    config.setLiveServerUrl("127.0.0.1:" + std::to_string(broker_->mosquitto().tlsSelfSignedPort()));
    kzdevtest::EmulatorRoad::install(cloud_->baseURL());
    // Neither the device's access point nor the home network: the search follows the exchange.
    platform::WifiInfo::shared().setFake(platform::WifiInfo::Fake{{"wlan0"}, std::string("Cafe")});

    manager_ = MQTTManager::launchManager();
    controller_ = KZDeviceControllerAccess::makeWithLink(manager_);
  }
  void TearDown() override {
    controller_->endFindDevice();
    controller_->disconnect();
    runUntil([&] { return controller_->status() == 0; }, 5);
    if (sim_) sim_->stop();
    kzdevtest::EmulatorRoad::uninstall();
    platform::WifiInfo::shared().setFake(std::nullopt);
    for (const char* name : {"KZ_CA_FILE", "KZ_BROKER_CERT"}) platform::Settings::shared().clear(name);
    auto& config = KZConfig_Private::sharedConfig();
    for (auto f : {&KZConfig_Private::setAppId, &KZConfig_Private::setAppKey, &KZConfig_Private::setClientId,
                   &KZConfig_Private::setClientKey, &KZConfig_Private::setToken})
      (config.*f)(std::nullopt);
    broker_.reset();
    kztest::CloudTest::TearDown();
  }

  void startDevice(bool answersScans, bool reportsToCloud) {
    kzsim::DeviceSimOptions o;
    o.identity = {"1001", "A1B2C3D4E5F6", kDeviceId};
    o.wifi.scanSilent = !answersScans;
    if (reportsToCloud) o.cloud = {cloud_->baseURL(), cloud_->caFile().string(), kDeviceSecret};
    kzsim::MqttOptions mqtt;
    mqtt.port = broker_->mosquitto().port();
    mqtt.secret = kDeviceSecret;
    o.mqtt = mqtt;
    sim_ = std::make_unique<kzsim::DeviceSim>(o);
    ASSERT_TRUE(sim_->start());
  }

  // A cloud call through the device layer's road, waited for on the main loop.
  json call(const std::string& functionId, const json& params, const std::vector<std::string>& signKeys) {
    std::optional<json> reply;
    bool done = false;
    KZDeviceCloud::request(
        functionId, params, signKeys,
        [&](const std::optional<json>& r, const std::optional<platform::Error>&) {
          reply = r;
          done = true;
        },
        [&] { done = true; });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return reply.value_or(json());
  }

  std::unique_ptr<kzdevtest::VendorBroker> broker_;
  std::unique_ptr<kzsim::DeviceSim> sim_;
  std::shared_ptr<MQTTManager> manager_;
  std::shared_ptr<KZDeviceController> controller_;
  std::shared_ptr<FindRecorder> finder_ = std::make_shared<FindRecorder>();
};

TEST_F(DeviceEndToEnd, SoftApFindByCloudPollThenBindAndSwitch) {
  startDevice(/*answersScans=*/false, /*reportsToCloud=*/true);
  controller_->findWifiDevice("HomeNet", "wifi-password", "ck", "1001", true, finder_);
  ASSERT_TRUE(runUntil([&] { return !finder_->found.empty(); }, 30));

  const json device = finder_->found[0];
  EXPECT_EQ(device["discoverWay"], "api");
  EXPECT_EQ(device["deviceId"], kDeviceId);
  EXPECT_EQ(device["mac"], "A1B2C3D4E5F6");
  EXPECT_EQ(finder_->statuses, (std::vector<int64_t>{1, 2, 4}));
  const auto record = sim_->wifi().record();
  ASSERT_TRUE(record.settingsJson);
  EXPECT_NE(record.settingsJson->find("wifi-password"), std::string::npos);
  // The first scan and the first poll start together, the scan on its own queue: the cloud's
  // answer can end the find before that queue has sent the scan, which still goes out.
  EXPECT_TRUE(runUntil([&] { return !sim_->wifi().record().scanRequests.empty(); }, 10))
      << "the LAN scan ran beside the poll";
  EXPECT_EQ(sim_->reportsSent(), 1);

  // Binding makes the device's messages reach this user's app through the broker.
  auto info = call("device/getBindInfo", {{"deviceId", kDeviceId}}, {"deviceId"});
  EXPECT_EQ(info["data"]["isBind"], 0);
  EXPECT_EQ(call("device/bind", {{"deviceId", kDeviceId}}, {"deviceId"})["code"], 0);
  info = call("device/getBindInfo", {{"deviceId", kDeviceId}}, {"deviceId"});
  EXPECT_EQ(info["data"]["isBind"], 1);
  EXPECT_EQ(info["data"]["isAdmin"], 1);

  controller_->connect();
  ASSERT_TRUE(runUntil([&] { return controller_->status() == 2; }, 20));
  for (int power : {1, 0}) {
    auto promise = controller_->publishJsonObject(json{{"command", {{"power", power}}}, {"receiveId", kDeviceId}}, 2);
    ASSERT_TRUE(runUntil([&] { return !promise.isPending(); }, 6));
    EXPECT_TRUE(promise.isResolved()) << power;
    EXPECT_EQ(sim_->mqtt()->state()["power"], power);
  }
  // Each answered command is reported to the cloud.
  ASSERT_TRUE(runUntil(
      [&] { return cloud_->records().query("SELECT topic FROM delivery_reports WHERE kind = 'send'", {}).size() == 2; },
      5));
}

// The finding road with logging on: nothing the kit writes (its log file, the console, the
// device library's diagnostics) holds the token, the keys, the check code, the Wi-Fi password or
// the device secret.
TEST_F(DeviceEndToEnd, FindingRoadWithLoggingOnLogsNoSecret) {
  KZLog::configureLogSystem();
  testing::internal::CaptureStdout();
  startDevice(/*answersScans=*/true, /*reportsToCloud=*/true);
  const std::string wifiPassword = "wifi-pass-7c1e9";
  controller_->findWifiDevice("HomeNet", wifiPassword, "ck", "1001", true, finder_);
  const bool found = runUntil([&] { return !finder_->found.empty(); }, 30);
  call("device/bind", {{"deviceId", kDeviceId}}, {"deviceId"});
  controller_->connect();
  const bool linked = runUntil([&] { return controller_->status() == 2; }, 20);
  auto promise = controller_->publishJsonObject(json{{"command", {{"power", 1}}}, {"receiveId", kDeviceId}}, 2);
  runUntil([&] { return !promise.isPending(); }, 6);
  controller_->endFindDevice();
  KZLogFacility::shared().flush();
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(found);
  ASSERT_TRUE(linked);

  const auto settings = json::parse(sim_->wifi().record().settingsJson.value_or("{}"));
  const std::string checkCode = settings.value("checkCode", "");
  ASSERT_EQ(checkCode.size(), 6u);
  const std::string fileLog = platform::readFile(platform::Directories::caches() / "Logs" / "kz.log").value_or("");
  const std::string written = fileLog + console;
  ASSERT_NE(written.find("request params"), std::string::npos) << "the log was on";
  const auto& config = KZConfig_Private::sharedConfig();
  for (const std::string& secret : {std::string(kToken), std::string(kAppKey), config.clientKey().value_or(""),
                                    checkCode, wifiPassword, std::string(kDeviceSecret)}) {
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(written.find(secret), std::string::npos) << "the log holds " << secret;
  }
}

TEST_F(DeviceEndToEnd, FindWithoutSoftApByLanScanWhileThePollFindsNothing) {
  startDevice(/*answersScans=*/true, /*reportsToCloud=*/false);
  controller_->findWifiDevice("HomeNet", "", "ck", "1001", false, finder_);
  ASSERT_TRUE(runUntil([&] { return !finder_->found.empty(); }, 20));
  EXPECT_EQ(finder_->found[0]["discoverWay"], "coap");
  EXPECT_EQ(finder_->found[0]["deviceId"], kDeviceId);
  // A device that reported nothing cannot be bound.
  EXPECT_EQ(call("device/bind", {{"deviceId", kDeviceId}}, {"deviceId"})["code"], 3001);
}

}  // namespace
