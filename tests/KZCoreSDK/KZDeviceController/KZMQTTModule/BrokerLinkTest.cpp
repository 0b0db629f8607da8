// End to end on loopback: the kit's broker link over pinned TLS to mosquitto with the vendor
// plugin, and simulated devices on the other side.
#include <sys/stat.h>

#include <fstream>

#include "DeviceTestSupport.h"
#include "MQTTManager.h"
#include "MqttDevice.h"
#include "VendorBroker.h"

using nlohmann::json;

namespace {

// Keeps each (status, event) report in order. In these tests (1, 7) marks a connection attempt,
// (2, 0) an open link, (0, 1) a refusal, (0, 3) a failed certificate check and (0, 8) a close that
// was asked for. saw() looks anywhere in the list, so a test that waits for the same pair twice
// must clear the list in between.
struct StatusLog : KZDeviceControllerDelegate {
  std::vector<std::pair<int64_t, int64_t>> reports;
  void deviceControllerStatusChanged(int64_t status, int64_t event) override { reports.emplace_back(status, event); }
  bool saw(int64_t status, int64_t event) const {
    for (auto& r : reports)
      if (r == std::make_pair(status, event)) return true;
    return false;
  }
  std::string text() const {
    std::string out;
    for (auto& [s, e] : reports) out += "(" + std::to_string(s) + "," + std::to_string(e) + ")";
    return out;
  }
};

// One broker serves the whole suite, while manager, controller, log and devices are made anew for
// each test. Waiting means pumping the current run loop, which lets reports and promise results
// come in.
struct BrokerLinkTest : ::testing::Test {
  static inline kztest::TempDir* dir;
  static inline kzdevtest::VendorBroker* broker;
  kztest::TempRoot root;
  std::shared_ptr<MQTTManager> manager;
  std::shared_ptr<KZDeviceController> controller;
  std::shared_ptr<StatusLog> log = std::make_shared<StatusLog>();
  std::vector<kzdevtest::CloudCall> calls;
  std::vector<std::unique_ptr<kzsim::MqttDevice>> devices;

  static void SetUpTestSuite() {
    dir = new kztest::TempDir();
    broker = new kzdevtest::VendorBroker(dir->path());
    broker->addToken("tok-1", "user-1");
    broker->addDevice("dev-1", "user-1", "secret-1");
    broker->addDevice("dev-2", "user-1", "secret-2");
    broker->addDevice("gw-1", "user-1", "secret-gw");
    broker->addDevice("dev-9", "user-9", "secret-9");  // someone else's
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the broker was given the directory's path, so it goes before the
    // directory.
    delete broker;
    delete dir;
  }

  void SetUp() override {
    auto& settings = platform::Settings::shared();
    settings.set("KZ_REACHABILITY", "wifi");
    // The pinned certificate and the port in the server URL below belong together: both are the
    // broker's self-signed side. Pinning another certificate against that port ends the login with
    // (0, 3).
    settings.set("KZ_BROKER_CERT", broker->writeDer(broker->mosquitto().certificates().selfSignedDER, "KZCRT.der"));
    auto& config = KZConfig_Private::sharedConfig();
    config.setAppId("app-1");
    config.setAppKey("key-1");
    config.setClientId("app-client-" + std::to_string(::getpid()));
    config.setClientKey("ckey");
    config.setToken("tok-1");
    config.setLiveServerUrl("127.0.0.1:" + std::to_string(broker->mosquitto().tlsSelfSignedPort()));
    // Takes the place of the cloud: it records each call and answers code 0 at once. The lambda
    // captures this fixture, so TearDown removes it before the fixture goes.
    KZDeviceCloud::setRequestHandler([this](const std::string& functionId, const json& params,
                                            const std::vector<std::string>& keys,
                                            const KZDeviceCloud::DidFinish& finish, const KZDeviceCloud::DidCancel&) {
      calls.push_back({functionId, params, keys});
      if (finish) finish(json{{"code", 0}}, std::nullopt);
    });
    manager = MQTTManager::launchManager();
    controller = KZDeviceControllerAccess::makeWithLink(manager);
    controller->registDelegate(log);
    pump(0.2);  // the reachability monitor's first report comes before any login
  }
  void TearDown() override {
    // The close completes while the run loop is pumped, so status 0 is awaited, for at most 5 s,
    // before the devices and the handler are removed.
    controller->disconnect();
    pumpUntil([&] { return controller->status() == 0; }, 5);
    devices.clear();
    KZDeviceCloud::setRequestHandler(nullptr);
    platform::Settings::shared().clear("KZ_BROKER_CERT");
  }
  void pump(double seconds) {
    // The condition is always false, so the loop runs for the full time; tests use this to show
    // that nothing more happens.
    platform::RunLoop::current().runUntil([] { return false; }, seconds);
  }
  bool pumpUntil(const std::function<bool()>& predicate, double seconds) {
    return platform::RunLoop::current().runUntil(predicate, seconds);
  }
  // Starts a simulated device on a different broker port from the TLS one the controller uses. The
  // returned reference stays valid while the vector grows, because the vector holds pointers, but
  // not after devices.clear().
  kzsim::MqttDevice& device(const std::string& id, const std::string& secret, kzsim::MqttOptions options = {}) {
    options.port = broker->mosquitto().port();
    options.secret = secret;
    devices.push_back(std::make_unique<kzsim::MqttDevice>(id, options));
    EXPECT_TRUE(devices.back()->start()) << id;
    return *devices.back();
  }
  void connectLink() {
    controller->connect();
    ASSERT_TRUE(pumpUntil([&] { return log->saw(2, 0); }, 20));
  }
  // Publishes a power command to one device. The promise is settled later, by the device's answer
  // or by a timeout, so callers pump the loop until it is no longer pending.
  platform::Promise control(const std::string& id, int power) {
    return controller->publishJsonObject(json{{"command", {{"power", power}}}, {"receiveId", id}}, 2);
  }
};

TEST_F(BrokerLinkTest, LoginOverPinnedTlsThenControlAnsweredByAckAndSnapshot) {
  auto& dev = device("dev-1", "secret-1");
  connectLink();
  EXPECT_EQ(log->reports.front(), std::make_pair(int64_t{1}, int64_t{7}));
  EXPECT_EQ(controller->status(), 2);

  std::vector<json> snapshots;
  struct Snap : KZDeviceControllerDelegate {
    std::vector<json>* out;
    void deviceControllerReceiveMsg(const json& m, int64_t topic) override {
      // Other topics are dropped, so the size check below counts snapshots alone.
      if (topic == 3) out->push_back(m);
    }
  };
  auto snap = std::make_shared<Snap>();
  // Set before registering, since the callback writes through this pointer; the delegate is
  // unregistered at the end because snapshots is local to this test.
  snap->out = &snapshots;
  controller->registDelegate(snap);
  auto promise = control("dev-1", 1);
  ASSERT_TRUE(pumpUntil([&] { return !promise.isPending(); }, 6));
  EXPECT_TRUE(promise.isResolved());
  EXPECT_EQ(dev.state()["power"], 1);
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0]["senderId"], "dev-1");
  // The log call may come after the promise resolves, so it gets its own short wait.
  ASSERT_TRUE(pumpUntil([&] { return !calls.empty(); }, 1));
  EXPECT_EQ(calls[0].functionId, "live/log/send");
  // The device got the enveloped command through the broker, not by subscription.
  auto received = dev.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, "control");
  EXPECT_EQ(received[0].second["senderId"], KZConfig_Private::sharedConfig().clientId());
  controller->unregistDelegate(snap);
}

TEST_F(BrokerLinkTest, AckOnlyAndSilentDevicesTimeOutWithTheirCodes) {
  kzsim::MqttOptions ackOnly;
  ackOnly.control = kzsim::ControlAnswer::AckOnly;
  kzsim::MqttOptions silent;
  silent.control = kzsim::ControlAnswer::Silent;
  device("dev-1", "secret-1", ackOnly);
  device("dev-2", "secret-2", silent);
  connectLink();
  // All three are sent before waiting, so their timeouts run side by side and one wait of 8 s
  // covers them. An acknowledgement without a snapshot ends in code 1, no acknowledgement in code
  // 2; to the sender a message dropped by the broker looks the same as a silent device.
  auto acked = control("dev-1", 1);
  auto unanswered = control("dev-2", 1);
  auto foreign = control("dev-9", 1);  // not this user's device: the broker drops it
  ASSERT_TRUE(pumpUntil([&] { return !acked.isPending() && !unanswered.isPending() && !foreign.isPending(); }, 8));
  EXPECT_EQ(acked.error()->code, 1);
  EXPECT_EQ(acked.error()->userInfo["msg"], "控制操作超时");
  EXPECT_EQ(unanswered.error()->code, 2);
  EXPECT_EQ(unanswered.error()->userInfo["msg"], "消息发送超时");
  EXPECT_EQ(foreign.error()->code, 2);
  pumpUntil([&] { return calls.size() >= 3; }, 1);
  for (auto& call : calls) EXPECT_EQ(call.functionId, "live/log/error");
}

TEST_F(BrokerLinkTest, WrongBrokerCertificateEndsInStatusZero) {
  platform::Settings::shared().set("KZ_BROKER_CERT",
                                   broker->writeDer(broker->mosquitto().certificates().otherCaDER, "other.der"));
  controller->connect();
  ASSERT_TRUE(pumpUntil([&] { return log->saw(0, 3); }, 25)) << log->text();
  EXPECT_EQ(controller->status(), 0);
  EXPECT_FALSE(log->saw(2, 0));
  pump(1.5);  // no reconnection loop against a broker that fails the pin
  // Exactly one attempt in the whole log, counted after the extra wait.
  EXPECT_EQ(std::count(log->reports.begin(), log->reports.end(), std::make_pair(int64_t{1}, int64_t{7})), 1);
}

// A certificate setting that names no certificate file is refused as a configuration error,
// without blocking or reading without end on the MQTT thread.
TEST_F(BrokerLinkTest, CertificateSettingNamingNoFileIsRefused) {
  // Opening a pipe that has no writer would normally block the reader, /dev/zero has no end, and
  // the directory and the empty file hold no certificate. Each path must give (0, 1) within 5 s.
  const auto fifo = dir->path() / "cert.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto empty = dir->path() / "empty.der";
  std::ofstream(empty).close();
  for (const std::string& path : {dir->path().string(), std::string("/dev/zero"), fifo.string(), empty.string()}) {
    SCOPED_TRACE(path);
    // Without this the previous path's (0, 1) would satisfy the wait at once.
    log->reports.clear();
    platform::Settings::shared().set("KZ_BROKER_CERT", path);
    controller->connect();
    ASSERT_TRUE(pumpUntil([&] { return log->saw(0, 1); }, 5)) << log->text();
    EXPECT_EQ(controller->status(), 0);
  }
  std::filesystem::remove(fifo);
  std::filesystem::remove(empty);
}

// Destroying the manager while its link is open tears the session down on the MQTT thread,
// while that thread's run loop still exists (AddressSanitizer reports any later touch).
TEST_F(BrokerLinkTest, ManagerDestroyedWithItsLinkOpen) {
  device("dev-1", "secret-1");
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    auto ownManager = MQTTManager::launchManager();
    auto ownController = KZDeviceControllerAccess::makeWithLink(ownManager);
    auto ownLog = std::make_shared<StatusLog>();
    ownController->registDelegate(ownLog);
    ownController->connect();
    ASSERT_TRUE(pumpUntil([&] { return ownLog->saw(2, 0); }, 20)) << ownLog->text();
    auto promise =
        ownController->publishJsonObject(json{{"command", {{"power", round % 2}}}, {"receiveId", "dev-1"}}, 2);
    // Nothing waits for the promise, so the command may still be in flight. The controller is
    // released first, then the test's own reference to the manager, with the session still open.
    ownController.reset();
    ownManager.reset();
  }
}

TEST_F(BrokerLinkTest, RefusedWithoutLoginAndByTheBrokerForAnUnknownToken) {
  KZConfig_Private::sharedConfig().setToken(std::nullopt);
  controller->connect();
  ASSERT_TRUE(pumpUntil([&] { return log->saw(0, 1); }, 5));
  EXPECT_EQ(controller->status(), 0);
  // Both refusals end in (0, 1), so the log is emptied to make the second wait see its own report.
  // The forged token gets as far as (1, 7) before the broker turns it down.
  log->reports.clear();
  KZConfig_Private::sharedConfig().setToken("forged-token");
  controller->connect();
  ASSERT_TRUE(pumpUntil([&] { return log->saw(0, 1); }, 20)) << log->text();
  EXPECT_TRUE(log->saw(1, 7));
  EXPECT_FALSE(log->saw(2, 0));
}

TEST_F(BrokerLinkTest, BrokerRestartReconnectsAndDisconnectReportsEventEight) {
  device("dev-1", "secret-1");
  connectLink();
  // Forgets the first (2, 0), so that the wait below is met by the connection made after the
  // restart. The simulated devices are stopped before the broker goes down, and a new one is
  // started once the link is back.
  log->reports.clear();
  devices.clear();
  broker->mosquitto().restart();
  ASSERT_TRUE(pumpUntil([&] { return log->saw(2, 0); }, 30));
  EXPECT_EQ(controller->status(), 2);
  auto& dev = device("dev-1", "secret-1");
  auto promise = control("dev-1", 0);
  ASSERT_TRUE(pumpUntil([&] { return !promise.isPending(); }, 6));
  EXPECT_TRUE(promise.isResolved());
  EXPECT_EQ(dev.state()["power"], 0);

  log->reports.clear();
  controller->disconnect();
  ASSERT_TRUE(pumpUntil([&] { return log->saw(0, 8); }, 5));
  pump(1.5);  // no reconnection after an asked-for close
  EXPECT_EQ(controller->status(), 0);
  // The log was emptied just before the disconnect, so a (1, 7) here would be a new attempt.
  EXPECT_FALSE(log->saw(1, 7));
}

struct Found : KZFindDeviceDelegate {
  std::vector<json> devices;
  // Errors are not recorded; a search that brings only an error shows up as a wait that times out.
  void findDevice(const std::optional<json>& d, const std::optional<platform::Error>&) override {
    if (d) devices.push_back(*d);
  }
};

TEST_F(BrokerLinkTest, ZigbeeFindThroughTheSimulatedGateway) {
  kzsim::MqttOptions gateway;
  gateway.subDeviceId = "sub-1";
  gateway.subProductId = "42";
  auto& gw = device("gw-1", "secret-gw", gateway);
  connectLink();
  auto found = std::make_shared<Found>();
  // Product 42 matches the sub-device given to the simulated gateway. The gateway is sent an "add"
  // message, and its sub-device then comes back through the delegate.
  controller->findZigbeeDevice("module-1", "42", "gw-1", found);
  ASSERT_TRUE(pumpUntil([&] { return !found->devices.empty(); }, 5));
  EXPECT_EQ(found->devices[0]["deviceId"], "sub-1");
  EXPECT_EQ(gw.received().at(0).second["type"], "add");
}

}  // namespace
