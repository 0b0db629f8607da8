// The reconnecting session manager against mosquitto: subscriptions applied on connect, a
// broker restart reconnected on the manual clock, and messages handed to its delegate.
#include <gtest/gtest.h>

#include "KZMQTTSessionManager.h"
#include "Mosquitto.h"
#include "TempRoot.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

using platform::Bytes;

namespace {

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
  ASSERT_TRUE(loop.runUntil([&] { return manager->effectiveSubscriptions().size() == 2; }, 10));
  EXPECT_EQ(manager->state, KZMQTTSessionManagerStateConnected);
  EXPECT_EQ(manager->effectiveSubscriptions(), (KZMQTTSubscriptions{{"kz/a", 1}, {"kz/b", 0}}));

  manager->sendData(Bytes{1}, "kz/b", 1, false);
  ASSERT_TRUE(loop.runUntil([&] { return !recorder->topics.empty(); }, 10));
  EXPECT_EQ(recorder->topics[0], "kz/b");

  recorder->states.clear();
  broker.restart();
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateStarting; }, 10));
  // Event 2 and then event 5 each pass through closed.
  EXPECT_EQ(recorder->states, (std::vector<int32_t>{5, 0, 5, 0}));
  // The reconnect waits for its delay on the clock.
  loop.runFor(0.05);
  EXPECT_EQ(manager->state, KZMQTTSessionManagerStateStarting);
  clock->advance(manager->reconnectTime);
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateConnected; }, 10));
  ASSERT_TRUE(loop.runUntil([&] { return manager->effectiveSubscriptions().size() == 2; }, 10));

  // An application going inactive closes without a reconnect.
  platform::NotificationCenter::defaultCenter().post(kApplicationWillResignActiveNotification);
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateStarting; }, 10));
  clock->advance(100);
  loop.runFor(0.05);
  EXPECT_EQ(manager->state, KZMQTTSessionManagerStateStarting);
  platform::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActiveNotification);
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateConnected; }, 10));
  manager->disconnect();
  ASSERT_TRUE(loop.runUntil([&] { return manager->state == KZMQTTSessionManagerStateStarting; }, 10));
}

}  // namespace
