// The observer list and the link status relay.
#include <thread>

#include "DeviceTestSupport.h"
#include "KZMQTTClientManager.h"
#include "MQTTManager.h"

using kzdevtest::ControllerFixture;

namespace {

// onReport runs inside the delivery, after the report is stored, which lets a test change the
// observer list in the middle of a round.
struct StatusRecorder : KZDeviceControllerDelegate {
  std::vector<std::pair<int64_t, int64_t>> reports;
  std::function<void()> onReport;
  void deviceControllerStatusChanged(int64_t status, int64_t event) override {
    reports.emplace_back(status, event);
    if (onReport) onReport();
  }
};

// Declines every optional call through answers(); being called all the same fails the test.
struct Silent : KZDeviceControllerDelegate {
  bool answers(Op) const override { return false; }
  void deviceControllerStatusChanged(int64_t, int64_t) override { ADD_FAILURE() << "asked nothing"; }
};

using ObserversTest = ControllerFixture;

TEST_F(ObserversTest, RegisteringTwiceKeepsOneEntryAndStatusIsReadAtDelivery) {
  auto a = std::make_shared<StatusRecorder>();
  controller->registDelegate(a);
  controller->registDelegate(a);
  controller->registDelegate(std::make_shared<Silent>());
  controller->unregistDelegate(std::make_shared<StatusRecorder>());  // never registered: nothing
  link->linkStatus = 1;
  // The status passed here, 0, is not what observers get. The link says 1 when the change is
  // queued and 2 when it is delivered, so the report is {2, 7}: the status read late, the event as
  // passed.
  KZDeviceControllerAccess::mqttManagerDidChangeStatus(*controller, 0, 7, std::nullopt);
  link->linkStatus = 2;  // read when the delivery runs, not when it was queued
  drain();
  ASSERT_EQ(a->reports.size(), 1u);
  EXPECT_EQ(a->reports[0], std::make_pair(int64_t{2}, int64_t{7}));
  link->linkStatus = 9;  // outside 0..2
  EXPECT_EQ(controller->status(), -1);
  link->linkStatus = -3;
  EXPECT_EQ(controller->status(), -1);
  controller->unregistDelegate(a);
}

TEST_F(ObserversTest, UnregisteringDuringADeliveryDoesNotDisturbIt) {
  auto a = std::make_shared<StatusRecorder>();
  auto b = std::make_shared<StatusRecorder>();
  // Removes itself from within its own delivery. The observer registered after it must still get
  // event 8, and event 2 must then reach that one alone, giving counts of 1 and 2.
  a->onReport = [&] { controller->unregistDelegate(a); };
  controller->registDelegate(a);
  controller->registDelegate(b);
  KZDeviceControllerAccess::mqttManagerDidChangeStatus(*controller, 0, 8, std::nullopt);
  drain();
  EXPECT_EQ(a->reports.size(), 1u);
  EXPECT_EQ(b->reports.size(), 1u);
  KZDeviceControllerAccess::mqttManagerDidChangeStatus(*controller, 0, 2, std::nullopt);
  drain();
  EXPECT_EQ(a->reports.size(), 1u);
  EXPECT_EQ(b->reports.size(), 2u);
  controller->unregistDelegate(b);
  drain();
}

TEST_F(ObserversTest, RegistrationFromAnotherThreadArrivesThroughTheMainQueue) {
  auto a = std::make_shared<StatusRecorder>();
  KZDeviceControllerAccess::mqttManagerDidChangeStatus(*controller, 0, 1,
                                                       std::nullopt);  // queued before the registration
  // The registration takes its place in the main queue behind event 1, so that event is missed.
  // Joining the thread ensures it is queued before event 3, the one report that arrives.
  std::thread([&] { controller->registDelegate(a); }).join();
  KZDeviceControllerAccess::mqttManagerDidChangeStatus(*controller, 0, 3, std::nullopt);
  drain();
  ASSERT_EQ(a->reports.size(), 1u);
  EXPECT_EQ(a->reports[0].second, 3);
  controller->unregistDelegate(a);
  drain();
}

TEST_F(ObserversTest, ConnectAndDisconnectGoToTheLink) {
  controller->connect();
  controller->disconnect();
  controller->connect();
  // The counts are read without draining, so both calls must reach the link directly.
  EXPECT_EQ(link->connects.load(), 2);
  EXPECT_EQ(link->disconnects.load(), 1);
}

}  // namespace

// The shared connection manager is the one the shared MQTT manager drives on its thread: a
// second, orphan instance would have no thread to run its session on.
TEST(BrokerLinkSharedInstances, SharedConnectionManagerIsTheSharedMqttManagers) {
  // Addresses are compared, since an equal but separate instance would not do. The last check
  // shows that asking again creates no new one.
  auto& shared = KZMQTTClientManager::shareInstance();
  EXPECT_EQ(&shared, &MQTTManager::sharedLaunchManager()->clientManager());
  EXPECT_EQ(&shared, &KZMQTTClientManager::shareInstance());
}
