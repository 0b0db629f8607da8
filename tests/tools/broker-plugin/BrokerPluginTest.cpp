// The vendor broker plugin against hostile clients, on a real mosquitto: client ids tied to who
// logged in, an app's reconnect that must not lose its reports, and reports no app can survive.
#include <gtest/gtest.h>

#include "MqttDevice.h"
#include "TempRoot.h"
#include "VendorBroker.h"
#include "platform/RunLoop.h"

using nlohmann::json;

namespace {

struct BrokerPluginTest : ::testing::Test {
  static inline kztest::TempDir* dir;
  static inline kzdevtest::VendorBroker* broker;
  std::vector<std::unique_ptr<kzsim::MqttDevice>> clients;

  static void SetUpTestSuite() {
    dir = new kztest::TempDir();
    broker = new kzdevtest::VendorBroker(dir->path());
    broker->addToken("tok-a", "user-a");
    broker->addToken("tok-b", "user-b");
    broker->addDevice("dev-a", "user-a", "secret-a");
  }
  static void TearDownTestSuite() {
    delete broker;
    delete dir;
  }

  // A client on the plain listener; started, or not when the broker refuses it.
  kzsim::MqttDevice& client(const std::string& id, const std::string& user, const std::string& password,
                            bool expectStarted = true) {
    kzsim::MqttOptions options;
    options.port = broker->mosquitto().port();
    options.userName = user;
    options.secret = password;
    clients.push_back(std::make_unique<kzsim::MqttDevice>(id, options));
    EXPECT_EQ(clients.back()->start(), expectStarted) << id << " as " << user;
    return *clients.back();
  }
  kzsim::MqttDevice& app(const std::string& id, const std::string& token, bool expectStarted = true) {
    return client(id, "kzapp", token, expectStarted);
  }
  static bool waitFor(const std::function<bool()>& predicate, double seconds = 5) {
    return platform::RunLoop::current().runUntil(predicate, seconds);
  }
  static size_t count(const kzsim::MqttDevice& c, const std::string& topic) {
    size_t n = 0;
    for (const auto& [t, m] : c.received()) n += t == topic;
    return n;
  }
  static std::string command(const std::string& sender) {
    return json{{"messageId", 1}, {"senderId", sender}, {"receiveId", "dev-a"}, {"command", {{"power", 1}}}}.dump();
  }
};

TEST_F(BrokerPluginTest, NoAppTakesADevicesIdOrAnotherUsersClientId) {
  auto& device = client("dev-a", "kzdevice", "secret-a");
  auto& owner = app("app-a", "tok-a");

  // User B's app, with its own valid token, under the device's id and under user A's app's id.
  auto& squatter = app("dev-a", "tok-b", false);
  squatter.stop();
  auto& impostor = app("app-a", "tok-b", false);
  impostor.stop();
  // Nor a device id with the app user name of the device's own owner.
  app("dev-a", "tok-a", false).stop();

  EXPECT_EQ(device.disconnects(), 0);
  EXPECT_EQ(owner.disconnects(), 0);
  // The owner's command still reaches the device, and its report still reaches the owner.
  owner.publishText("control", command("app-a"));
  ASSERT_TRUE(waitFor([&] { return count(owner, "snapshot") == 1; }));
  EXPECT_EQ(count(device, "control"), 1u);
}

TEST_F(BrokerPluginTest, AppReconnectingOverItsOpenConnectionKeepsReceivingReports) {
  auto& device = client("dev-a", "kzdevice", "secret-a");
  auto& first = app("app-r", "tok-a");
  // The same app logs in again while its first connection is still open: the broker drops the
  // first one, whose end must not take the new login with it.
  auto& second = app("app-r", "tok-a");
  ASSERT_TRUE(waitFor([&] { return first.disconnects() > 0; }));
  first.stop();  // no reconnect that would take the id back

  device.sendSnapshot();
  EXPECT_TRUE(waitFor([&] { return count(second, "snapshot") == 1; }));
}

TEST_F(BrokerPluginTest, ReportNestedDeeperThanAnyDeviceWritesIsNotForwarded) {
  auto& device = client("dev-a", "kzdevice", "secret-a");
  auto& owner = app("app-d", "tok-a");
  const std::string deep =
      "{\"senderId\":\"dev-a\",\"snapshot\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  device.publishText("snapshot", deep);
  device.sendSnapshot();  // an ordinary report after it
  ASSERT_TRUE(waitFor([&] { return count(owner, "snapshot") >= 1; }));
  EXPECT_EQ(count(owner, "snapshot"), 1u);
  EXPECT_EQ(owner.unreadable(), 0);
  EXPECT_TRUE(owner.received()[0].second["snapshot"].is_object());
}

}  // namespace
