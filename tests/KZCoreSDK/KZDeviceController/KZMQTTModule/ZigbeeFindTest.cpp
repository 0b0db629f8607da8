// ZigBee sub-device finding through a gateway's "manage" messages.
#include "DeviceTestSupport.h"

using kzdevtest::ControllerFixture;
using nlohmann::json;

namespace {

// Keeps both arguments of a callback as one pair, so devices and errors land in the same list and
// its size counts all reports. A test that expects size 1 therefore rules out a second device as
// well as a late error.
struct Found : KZFindDeviceDelegate {
  std::vector<std::pair<std::optional<json>, std::optional<platform::Error>>> results;
  void findDevice(const std::optional<json>& device, const std::optional<platform::Error>& error) override {
    results.emplace_back(device, error);
  }
};

using ZigbeeFindTest = ControllerFixture;

TEST_F(ZigbeeFindTest, InvalidStartsReportOneErrorAndPublishNothing) {
  struct Case {
    std::optional<std::string> module, product, gateway;
    bool loggedOut;
    const char* domain;
    const char* msg;
  };
  // The first row leaves all three ids empty and still expects the moduleId message, which fixes
  // the order of the checks: module first. The logged-out row has to stay last, because it clears
  // the token in the shared configuration and nothing in the loop puts it back.
  const Case cases[] = {
      {"", "", "", false, "valueError", "moduleId 无效"},
      {"m1", std::nullopt, "gw", false, "valueError", "productId 无效"},
      {"m1", "42", "", false, "valueError", "deviceId 无效"},
      {"m1", "42", "gw", true, "statusError", "SDK未初始化"},
  };
  for (const auto& c : cases) {
    if (c.loggedOut) KZConfig_Private::sharedConfig().setToken(std::string());
    // A fresh recorder for each row, so the size check counts one start only and not the errors of
    // earlier rows.
    auto found = std::make_shared<Found>();
    controller->findZigbeeDevice(c.module, c.product, c.gateway, found);
    EXPECT_TRUE(found->results.empty());  // queued, not at once
    drain();
    ASSERT_EQ(found->results.size(), 1u) << c.msg;
    EXPECT_FALSE(found->results[0].first);
    EXPECT_EQ(found->results[0].second->domain, c.domain);
    EXPECT_EQ(found->results[0].second->code, -1);
    EXPECT_EQ(found->results[0].second->userInfo["msg"], c.msg);
  }
  // Checked once after the loop, so it covers all four refused starts.
  EXPECT_TRUE(link->sent().empty());
}

TEST_F(ZigbeeFindTest, AddRequestThenFirstMatchingReportWins) {
  auto found = std::make_shared<Found>();
  // This report has the right product id but comes before the find starts. If it were kept and
  // replayed, "early" would be the first result below instead of "sub-1".
  KZDeviceControllerAccess::mqttManagerDidReceiveMessage(*controller, json{{"productId", "42"}, {"deviceId", "early"}},
                                                         "manage");
  drain();  // no find runs: ignored
  controller->findZigbeeDevice("m1", "42", "gw-1", found);
  drain();
  auto sent = link->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, "manage");
  const json& add = sent[0].first;
  EXPECT_EQ(add["type"], "add");
  EXPECT_EQ(add["moduleId"], "m1");
  EXPECT_EQ(add["productId"], "42");
  EXPECT_EQ(add["receiveId"], "gw-1");
  EXPECT_EQ(add["senderId"], "client-1");
  EXPECT_EQ(add["protocolVersion"], "1.0.0");

  KZDeviceControllerAccess::mqttManagerDidReceiveMessage(*controller, json{{"productId", "7"}, {"deviceId", "other"}},
                                                         "manage");
  // Product 7 has been passed over, and here the id is the number 42 while the find was started
  // with the text "42", so both forms must match. The "sub-2" report after it would match too, but
  // the find has already ended with "sub-1".
  KZDeviceControllerAccess::mqttManagerDidReceiveMessage(*controller, json{{"productId", 42}, {"deviceId", "sub-1"}},
                                                         "manage");
  KZDeviceControllerAccess::mqttManagerDidReceiveMessage(*controller, json{{"productId", "42"}, {"deviceId", "sub-2"}},
                                                         "manage");
  drain();
  ASSERT_EQ(found->results.size(), 1u);
  EXPECT_EQ(found->results[0].first->at("deviceId"), "sub-1");
  EXPECT_FALSE(found->results[0].first->contains("discoverWay"));
  // The gateway never sent a snapshot for the add request: a failure report 5 s later.
  advance(5);
  EXPECT_EQ(functionIds(), std::vector<std::string>{"live/log/error"});
  EXPECT_EQ(calls[0].params["topic"], "manage");
}

}  // namespace
