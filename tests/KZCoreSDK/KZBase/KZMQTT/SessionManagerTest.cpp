// The reconnecting session manager against mosquitto and a scripted broker: subscriptions applied
// on connect, a broker restart reconnected on the manual clock, the doubling reconnect delay, a
// second connect with unchanged parameters, the will given as bytes, and the application's
// foreground and background notifications.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeBroker.h"
#include "FreePort.h"
#include "KZMQTTSessionManager.h"
#include "Mosquitto.h"
#include "TempRoot.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

using platform::Bytes;

namespace {

// Drives a session manager from the test thread's run loop and checks its states, subscriptions
// and reconnects. The manager's progress shows only while the loop runs, so the tests act, run the
// loop until a condition holds and then compare. Where a manual clock is installed, reconnect
// delays pass only when the test advances it. The recorder keeps the delegate's state changes and
// message topics in order of arrival, so that whole sequences can be compared.
struct ManagerRecorder : KZMQTTSessionManagerDelegate {
  std::vector<int32_t> states;
  std::vector<std::string> topics;
  void handleMessage(const Bytes&, const std::string& topic, bool) override { topics.push_back(topic); }
  void sessionManagerDidChangeState(KZMQTTSessionManager&, int32_t s) override { states.push_back(s); }
};

TEST(SessionManager, SubscribesOnConnectAndReconnectsAfterABrokerRestart) {
  kztest::TempRoot root;
  kztest::Mosquitto broker(root.path() / "broker");
  broker.start();
  platform::ManualClockGuard clock;
  auto& loop = platform::RunLoop::current();
  auto recorder = std::make_shared<ManagerRecorder>();
  auto manager = KZMQTTSessionManager::create();
  manager->delegate = recorder;
  manager->setSubscriptions({{"kz/a", 1}, {"kz/b", 0}});
  manager->connectTo("127.0.0.1", broker.port(), false, 30, true, false, {}, {}, false, {}, {}, 0, false,
                     std::string("kz-manager"));
  // Waiting for both subscriptions covers the connect as well, so the state below needs no wait of
  // its own.
  ASSERT_TRUE(loop.runUntil([&] { return manager->effectiveSubscriptions().size() == 2; }, 10));
  EXPECT_EQ(manager->state, KZMQTTSessionManagerStateConnected);
  EXPECT_EQ(manager->effectiveSubscriptions(), (KZMQTTSubscriptions{{"kz/a", 1}, {"kz/b", 0}}));

  // The manager is its own receiver: the message comes back through the broker because kz/b is
  // among its subscriptions.
  manager->sendData(Bytes{1}, "kz/b", 1, false);
  ASSERT_TRUE(loop.runUntil([&] { return !recorder->topics.empty(); }, 10));
  EXPECT_EQ(recorder->topics[0], "kz/b");

  // Drops the states of the first connect, so the comparison below covers the broker's restart
  // alone.
  recorder->states.clear();
  broker.restart();
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateStarting; }, 10));
  // Event 2 and then event 5 each pass through closed.
  EXPECT_EQ(recorder->states, (std::vector<int32_t>{5, 0, 5, 0}));
  // The reconnect waits for its delay on the clock.
  loop.runFor(0.05);
  EXPECT_EQ(manager->state, KZMQTTSessionManagerStateStarting);
  // The delay is read from the manager, and advancing by exactly that much must be enough to start
  // the attempt.
  clock->advance(manager->reconnectTime);
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateConnected; }, 10));
  ASSERT_TRUE(loop.runUntil([&] { return manager->effectiveSubscriptions().size() == 2; }, 10));

  // An application going inactive closes without a reconnect.
  platform::NotificationCenter::defaultCenter().post(kApplicationWillResignActiveNotification);
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateStarting; }, 10));
  // 100 seconds is beyond the longest reconnect delay of 64, so a reconnect that had been
  // scheduled would fall due here.
  clock->advance(100);
  loop.runFor(0.05);
  EXPECT_EQ(manager->state, KZMQTTSessionManagerStateStarting);
  // Becoming active reconnects at once: the clock is not advanced before the wait.
  platform::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActiveNotification);
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateConnected; }, 10));
  manager->disconnect();
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateStarting; }, 10));
}

// A loopback port that nothing listens on: connects to it are refused at once.
uint16_t closedPort() { return kztest::freePort(); }

TEST(SessionManager, ReconnectDelayDoublesFromOneSecondToSixtyFour) {
  kztest::TempRoot root;
  platform::ManualClockGuard clock;
  auto& loop = platform::RunLoop::current();
  auto recorder = std::make_shared<ManagerRecorder>();
  auto manager = KZMQTTSessionManager::create();
  manager->delegate = recorder;
  manager->connectTo("127.0.0.1", closedPort(), false, 30, true, false, {}, {}, false, {}, {}, 0, false,
                     std::string("kz-backoff"));
  // State 1 is entered once for each connection attempt, so counting it counts the attempts.
  auto attempts = [&] { return std::count(recorder->states.begin(), recorder->states.end(), 1); };
  // The second 64 shows that the doubling stops there.
  for (double delay : {1, 2, 4, 8, 16, 32, 64, 64}) {
    // The attempt about to fail is already in this count: connectTo made the first one, and each
    // round ends by waiting for the next.
    const auto before = attempts();
    ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateError; }, 10)) << delay;
    EXPECT_EQ(manager->reconnectTime, delay);
    EXPECT_TRUE(manager->lastErrorCode);
    // Stops a quarter second short, then completes the delay. For 8 seconds the clock moves 7.75,
    // where no attempt may show, and then 0.25, where exactly one must. Quarters are exact in a
    // double, so the two steps add up to the full delay.
    clock->advance(delay - 0.25);
    loop.runFor(0.02);
    EXPECT_EQ(attempts(), before) << "reconnected before its delay of " << delay << " s";
    clock->advance(0.25);
    ASSERT_TRUE(loop.runUntil([&] { return attempts() == before + 1; }, 10)) << delay;
  }
  manager->disconnect();
}

// The CONNECT's flags byte and its payload after the client id.
struct ConnectFields {
  uint8_t flags = 0;
  platform::Bytes payload;
};
// Offsets into the message data: 0 to 5 hold the length and "MQTT", 6 the level, 7 the flags, 8
// and 9 the keep-alive, so the payload starts at 10. This holds for protocol level 4; a protocol
// name of another length would shift every offset.
ConnectFields connectFields(const KZMQTTMessage& connect) {
  // "MQTT" with its length (6), level (1), flags (1), keep-alive (2).
  return {connect.data.at(7), platform::Bytes(connect.data.begin() + 10, connect.data.end())};
}

TEST(SessionManager, WillAsBytesAndASecondConnectWithUnchangedParametersKeepsTheSession) {
  kztest::TempRoot root;
  platform::ManualClockGuard clock;
  auto& loop = platform::RunLoop::current();
  kztest::FakeBroker broker;
  auto manager = KZMQTTSessionManager::create();
  // One lambda makes both connects, so their parameters cannot drift apart.
  auto connect = [&] {
    manager->connectTo("127.0.0.1", broker.port(), false, 30, true, true, std::string("user"), std::string("pw"),
                       std::string("kz/will"), Bytes{'b', 'y', 'e'}, 1, true, std::string("kz-will"));
  };
  connect();
  // The scripted broker answers nothing by itself: accepting, reading the CONNECT and sending the
  // CONNACK are steps of the test, in this order.
  ASSERT_TRUE(broker.accept());
  auto first = broker.expect(KZMQTTConnect);
  ASSERT_TRUE(first);
  auto fields = connectFields(*first);
  EXPECT_EQ(fields.flags & 0x04, 0x04) << "will flag";
  // The will QoS sits in bits 3 and 4. With will, QoS 1, retain, user name and password the byte
  // contains 0xEC; shifted right by 3 that is 0x1D, whose low two bits are 1.
  EXPECT_EQ((fields.flags >> 3) & 0x03, 1) << "will QoS";
  EXPECT_EQ(fields.flags & 0x20, 0x20) << "will retain";
  EXPECT_EQ(fields.flags & 0xC0, 0xC0) << "user name and password";
  // Topic and message each follow a two-byte length, high byte first: 7 for kz/will and 3 for bye.
  // The search runs over the payload because the will stands behind the client id.
  const platform::Bytes will = {0, 7, 'k', 'z', '/', 'w', 'i', 'l', 'l', 0, 3, 'b', 'y', 'e'};
  EXPECT_NE(std::search(fields.payload.begin(), fields.payload.end(), will.begin(), will.end()), fields.payload.end());
  EXPECT_TRUE(manager->will());
  EXPECT_EQ(manager->willMsg(), (Bytes{'b', 'y', 'e'}));
  EXPECT_EQ(manager->willTopic(), "kz/will");
  EXPECT_EQ(manager->protocolLevel(), 4);
  broker.connack(0);
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateConnected; }, 10));

  // The same parameters again: the session stays, is closed and connects again.
  auto session = manager->session;
  connect();
  // Checked before the loop runs again, so the session must have survived the call itself.
  EXPECT_EQ(manager->session, session);
  // The old connection ends first: the session sends its DISCONNECT, the test closes the broker's
  // side, and then a second connection comes in.
  ASSERT_TRUE(broker.expect(KZMQTTDisconnect));
  broker.closeClient();
  ASSERT_TRUE(broker.accept());
  ASSERT_TRUE(broker.expect(KZMQTTConnect));
  broker.connack(0);
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateConnected; }, 10));
  EXPECT_EQ(manager->session, session);

  // Without a password the parameters never count as unchanged: a new session.
  manager->connectTo("127.0.0.1", broker.port(), false, 30, true, true, std::string("user"), std::nullopt,
                     std::string("kz/will"), Bytes{'b', 'y', 'e'}, 1, true, std::string("kz-will"));
  EXPECT_NE(manager->session, session);
}

TEST(SessionManager, ForegroundNotificationsOnlyWhenAskedToFollowThem) {
  kztest::TempRoot root;
  kztest::Mosquitto broker(root.path() / "broker");
  broker.start();
  auto& loop = platform::RunLoop::current();
  auto& center = platform::NotificationCenter::defaultCenter();
  for (bool follow : {true, false}) {
    auto manager = KZMQTTSessionManager::initWithPersistence(false, 16, 1024, 1 << 20, follow);
    int begun = 0, ended = 0;
    // Returns 1 for the first task, which keeps its id apart from the 0 that backgroundTask holds
    // when no task is running.
    manager->beginBackgroundTask = [&](const std::function<void()>&) { return uint64_t(++begun); };
    manager->endBackgroundTask = [&](uint64_t) { ++ended; };
    manager->connectTo("127.0.0.1", broker.port(), false, 30, true, false, {}, {}, false, {}, {}, 0, false,
                       std::string("kz-foreground"));
    ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateConnected; }, 10));
    center.post(kApplicationWillResignActiveNotification);
    center.post(kApplicationDidEnterBackgroundNotification);
    if (!follow) {
      // Gives an unwanted close time to show before the state is compared.
      loop.runFor(0.1);
      EXPECT_EQ(manager->state, KZMQTTSessionManagerStateConnected);
      EXPECT_EQ(begun, 0);
      manager->disconnect();
      continue;
    }
    // The loop has not run since the posts, so the task must begin inside the notification, while
    // the close is still under way.
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(manager->backgroundTask, 1u);
    ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateStarting; }, 10));
    EXPECT_EQ(ended, 1) << "the closed event ends the held background task";
    EXPECT_EQ(manager->backgroundTask, 0u);
    center.post(kApplicationDidBecomeActiveNotification);
    // Becoming active leaves the delay at one second, the first step of the doubling.
    EXPECT_EQ(manager->reconnectTime, 1.0);
    ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateConnected; }, 10));
    manager->disconnect();
  }
}

}  // namespace
