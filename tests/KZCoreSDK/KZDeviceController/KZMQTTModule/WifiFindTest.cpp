// The Wi-Fi find state machine on the manual clock, with the blocking device-side routines
// replaced by scripted ones (the real routines meet the simulated device in the peer tests).
#include <condition_variable>

#include "DeviceTestSupport.h"
#include "KZDeviceControllerState.h"
#include "platform/WifiInfo.h"

using kzdevtest::ControllerFixture;
using nlohmann::json;

namespace {

struct FindRecorder : KZFindDeviceDelegate {
  std::vector<int64_t> statuses;
  std::vector<json> found;
  std::function<void(const json&)> onFound;
  void findDevice(const std::optional<json>& device, const std::optional<platform::Error>& error) override {
    EXPECT_FALSE(error);
    if (device) found.push_back(*device);
    if (device && onFound) onFound(*device);
  }
  void findDeviceStatusChanged(int64_t status) override { statuses.push_back(status); }
};

struct WifiFindTest : ControllerFixture {
  std::shared_ptr<FindRecorder> delegate = std::make_shared<FindRecorder>();
  std::mutex mutex;
  std::condition_variable changed;
  // Scripted answers: each exchange takes the next pair (none: the failure answer); each scan
  // takes the next list of payloads and then ends.
  std::deque<std::pair<std::string, std::string>> softApAnswers;
  std::deque<std::vector<std::string>> scanReplies;
  std::vector<std::string> exchangeCheckCodes, exchangePasswords, scanMacs;
  int exchanges = 0, scans = 0, scansEnded = 0, answered = 0;
  bool holdExchange = false;
  std::function<void()> beforeAnswer;

  void SetUp() override {
    ControllerFixture::SetUp();
    setSsid("HomeNet");
    auto& state = KZDeviceControllerAccess::state(*controller);
    state.softApRoutine = [this](const std::string&, const std::string&, const std::string& password,
                                 const std::string&, const std::string& checkCode) {
      std::pair<std::string, std::string> answer{"000000000000", "0"};
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !holdExchange; });
        ++exchanges;
        exchangeCheckCodes.push_back(checkCode);
        exchangePasswords.push_back(password);
        if (!softApAnswers.empty()) {
          answer = softApAnswers.front();
          softApAnswers.pop_front();
        }
        if (beforeAnswer) beforeAnswer();
      }
      KZDeviceControllerAccess::softApCallBack(*controller, answer.first, answer.second);
      std::lock_guard lock(mutex);
      ++answered;
    };
    state.scanRoutine = [this](const std::string&, const std::string&, const std::string& mac) {
      std::vector<std::string> replies;
      {
        std::lock_guard lock(mutex);
        ++scans;
        scanMacs.push_back(mac);
        if (!scanReplies.empty()) {
          replies = scanReplies.front();
          scanReplies.pop_front();
        }
      }
      for (auto& r : replies) KZDeviceControllerAccess::devFindCallBack(*controller, 0, r.c_str());
      KZDeviceControllerAccess::devFindCallBack(*controller, -1, "timeout");
      std::lock_guard lock(mutex);
      ++scansEnded;  // the end is queued to the main thread by now
    };
  }
  void TearDown() override {
    {
      std::lock_guard lock(mutex);
      holdExchange = false;
    }
    changed.notify_all();
    controller->endFindDevice();
    // The scripted routines use this fixture: let the queues finish before it goes.
    auto& state = KZDeviceControllerAccess::state(*controller);
    state.softApQueue->sync([] {});
    state.scanQueue->sync([] {});
    ControllerFixture::TearDown();
    platform::WifiInfo::shared().setFake(std::nullopt);
  }
  void setSsid(const std::string& ssid) {
    platform::WifiInfo::shared().setFake(platform::WifiInfo::Fake{{"wlan0"}, ssid});
  }
  int count(int& counter) {
    std::lock_guard lock(mutex);
    return counter;
  }
};

TEST_F(WifiFindTest, WithoutSoftApScanAndPollStartAfterOneSecondAndTheFirstGoodReplyWins) {
  const json device = {{"productId", "1001"}, {"mac", "A1B2C3D4E5F6"}, {"deviceId", "dev-1"}};
  scanReplies.push_back(
      {"not json", json{{"productId", "2002"}, {"deviceId", "other"}}.dump(), device.dump(), device.dump()});
  controller->findWifiDevice("HomeNet", "secret", "ck", "1001", false, delegate);
  EXPECT_EQ(controller->nowFindDeviceStatus(), 4);
  EXPECT_TRUE(delegate->statuses.empty());  // reported on a later turn
  drain();
  EXPECT_EQ(delegate->statuses, std::vector<int64_t>{4});
  advance(0.9);
  EXPECT_EQ(count(scans), 0);
  EXPECT_TRUE(calls.empty());
  advance(0.1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].functionId, "device/getDiscovered");
  EXPECT_EQ(calls[0].params["checkCode"].get<std::string>().size(), 6u);
  EXPECT_EQ(calls[0].signKeys, std::vector<std::string>{"checkCode"});
  ASSERT_TRUE(waitFor([&] { return !delegate->found.empty(); }));
  drain();
  ASSERT_EQ(delegate->found.size(), 1u);
  EXPECT_EQ(delegate->found[0]["discoverWay"], "coap");
  EXPECT_EQ(delegate->found[0]["deviceId"], "dev-1");
  EXPECT_EQ(controller->nowFindDeviceStatus(), 0);
  advance(10);  // the find is over: no more polls or scans
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(count(scans), 1);
}

TEST_F(WifiFindTest, SoftApResendsOnTheDeviceNetworkThenSearchesAndAcceptsOnlyItsMac) {
  setSsid("SMART-1001ab");
  softApAnswers.push_back({"A1B2C3D4E5F6", "1001"});
  // The second exchange fails, and the phone is back on the home network meanwhile.
  beforeAnswer = [this] {
    if (exchanges == 2) setSsid("homenet");
  };
  answers["device/getDiscovered"] = {
      json{{"code", 0}, {"data", {{"productId", "1001"}, {"mac", "FFFFFFFFFFFF"}, {"deviceId", "x"}}}},
      json{{"code", 0}, {"data", {{"productId", "1001"}, {"mac", "a1b2c3d4e5f6"}, {"deviceId", "dev-1"}}}},
  };
  std::optional<std::string> macDuringReport;
  delegate->onFound = [&](const json&) { macDuringReport = controller->findDeviceMac(); };
  controller->findWifiDevice("HomeNet", "wifi-secret", "ck", "1001", true, delegate);
  EXPECT_EQ(controller->nowFindDeviceStatus(), 1);
  ASSERT_TRUE(waitFor([&] { return count(exchanges) == 2 && controller->nowFindDeviceStatus() == 2; }));
  drain();
  EXPECT_EQ(controller->findDeviceMac(), "A1B2C3D4E5F6");
  advance(1);  // network watch or the step after the exchange: the search starts
  drain();
  EXPECT_EQ(controller->nowFindDeviceStatus(), 4);
  advance(1);  // first scan and poll: the poll's device has another MAC
  ASSERT_TRUE(waitFor([&] { return count(scans) >= 1; }));
  EXPECT_TRUE(delegate->found.empty());
  advance(3);  // second poll
  ASSERT_TRUE(waitFor([&] { return !delegate->found.empty(); }));
  EXPECT_EQ(delegate->found[0]["discoverWay"], "api");
  EXPECT_EQ(macDuringReport, "A1B2C3D4E5F6");
  EXPECT_EQ(delegate->statuses, (std::vector<int64_t>{1, 2, 4}));
  EXPECT_EQ(exchangePasswords[0], "wifi-secret");
  EXPECT_EQ(exchangeCheckCodes[0], calls[0].params["checkCode"]);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(scanMacs[0], "A1B2C3D4E5F6");
  }
}

TEST_F(WifiFindTest, SoftApAnswerAcceptance) {
  struct Case {
    std::string mac, productId;
    bool accepted;
  };
  const Case cases[] = {
      {"000000000000", "1001", true},  // only the all-zero pair is the failure answer
      {"000000000000", "0", false},
      {"A1B2C3D4E5F6", "9999", false},  // another product
      {"", "1001", false},
  };
  setSsid("Cafe");  // neither the device's network nor the home one: no early search
  for (const auto& c : cases) {
    softApAnswers.push_back({c.mac, c.productId});
    controller->findWifiDevice("HomeNet", "pw", "ck", "1001", true, delegate);
    ASSERT_TRUE(waitFor([&] { return count(answered) > 0; }));
    drain();
    EXPECT_EQ(controller->findDeviceMac().has_value(), c.accepted) << c.mac << "/" << c.productId;
    controller->endFindDevice();
    std::lock_guard lock(mutex);
    answered = 0;
  }
}

TEST_F(WifiFindTest, EndedFindIgnoresItsRunningExchangeAndLeavesOneScanLoop) {
  holdExchange = true;
  softApAnswers.push_back({"A1B2C3D4E5F6", "1001"});
  controller->findWifiDevice("HomeNet", "pw", "ck", "1001", true, delegate);
  controller->endFindDevice();
  {
    std::lock_guard lock(mutex);
    holdExchange = false;
  }
  changed.notify_all();
  ASSERT_TRUE(waitFor([&] { return count(exchanges) == 1; }));
  advance(2);
  EXPECT_FALSE(controller->findDeviceMac());
  EXPECT_EQ(controller->nowFindDeviceStatus(), 0);

  // A new search whose scans keep ending: one scan per second, never two loops.
  controller->findWifiDevice("HomeNet", "pw", "ck", "1001", false, delegate);
  controller->findWifiDevice("HomeNet", "pw", "ck", "1001", false, delegate);  // replaces it
  drain();
  for (int second = 1; second <= 4; ++second) {
    advance(1);
    // Wait for the scan's end, not its start: the next scan is timed from the end.
    ASSERT_TRUE(waitFor([&] { return count(scansEnded) == second; })) << second;
    drain();
  }
  advance(0.5);
  EXPECT_EQ(count(scans), 4);
  // Polls every 3 s: at 1, 4.
  EXPECT_EQ(functionIds(), (std::vector<std::string>{"device/getDiscovered", "device/getDiscovered"}));
}

}  // namespace
