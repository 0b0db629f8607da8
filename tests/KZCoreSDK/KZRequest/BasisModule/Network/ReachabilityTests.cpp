/*
 * Checks how network flags become a status number, a text and a change report. The first tests are
 * pure mappings: a route or a setting gives flags, and flags give 0 (not reachable), 1 (WWAN) or 2
 * (WiFi), with -1 for a status not known yet. The fixture tests then run live monitors against a
 * fake source of flags. Reports arrive through the main run loop, so a test has to run that loop
 * before it can see one. The shared manager, the settings and the notification centre outlive a
 * test, so blocks and settings made here are taken back.
 */
#include <gtest/gtest.h>

#include "KZNetworkReachabilityManager.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"

using namespace platform;

// Reachable must be set, or the answer is 0 whatever else is set. ConnectionRequired turns a
// reachable network back to 0, unless OnTraffic or OnDemand lets the connection come up by itself;
// InterventionRequired cancels that exception. The WWAN flag then chooses 1 instead of 2, and
// means nothing alone.
TEST(ReachabilityStatus, FromFlags) {
  struct Case {
    uint32_t flags;
    int64_t status;
  } cases[] = {
      {0, 0},
      {kReachabilityReachable, 2},
      {kReachabilityReachable | kReachabilityConnectionRequired, 0},
      {kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnTraffic, 2},
      {kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnDemand, 2},
      {kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnTraffic |
           kReachabilityInterventionRequired,
       0},
      {kReachabilityReachable | kReachabilityIsWWAN, 1},
      {kReachabilityIsWWAN, 0},
      {kReachabilityConnectionOnTraffic, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KZNetworkReachabilityManager::statusForFlags(c.flags), c.status) << "flags " << c.flags;
}

TEST(ReachabilityStatus, FromTheDefaultRoute) {
  // Chains the two steps, route to flags and flags to status, so a wrong result can come from
  // either.
  auto status = [](const std::optional<DefaultRoute>& route) {
    return KZNetworkReachabilityManager::statusForFlags(reachabilityFlagsForRoute(route));
  };
  EXPECT_EQ(status(std::nullopt), KZNetworkReachabilityStatusNotReachable);
  EXPECT_EQ(status(DefaultRoute{"wlan0", true}), KZNetworkReachabilityStatusReachableViaWiFi);
  EXPECT_EQ(status(DefaultRoute{"wwan0", false}), KZNetworkReachabilityStatusReachableViaWWAN);
  // An interface whose name does not start with "wwan" counts as WiFi, a wired one too.
  EXPECT_EQ(status(DefaultRoute{"eth0", false}), KZNetworkReachabilityStatusReachableViaWiFi);
  EXPECT_EQ(status(DefaultRoute{"enwwan0", false}), KZNetworkReachabilityStatusReachableViaWiFi);  // prefix only
}

TEST(ReachabilityStatus, Texts) {
  EXPECT_EQ(KZStringFromNetworkReachabilityStatus(-1), "Unknown");
  EXPECT_EQ(KZStringFromNetworkReachabilityStatus(0), "Not Reachable");
  EXPECT_EQ(KZStringFromNetworkReachabilityStatus(1), "Reachable via WWAN");
  EXPECT_EQ(KZStringFromNetworkReachabilityStatus(2), "Reachable via WiFi");
  // A number outside the known range gets the same text as -1.
  EXPECT_EQ(KZStringFromNetworkReachabilityStatus(7), "Unknown");
}

TEST(ReachabilityStatus, SettingOverridesTheRoutingTable) {
  auto monitor = NetworkReachability::forDefaultRoute();
  for (auto [mode, flags] : {std::pair{"none", 0u},
                             {"wwan", kReachabilityReachable | kReachabilityIsWWAN},
                             {"wifi", uint32_t(kReachabilityReachable)}}) {
    // The same monitor object answers for all three modes, so the setting has to be read at each
    // call and not when the monitor is made.
    Settings::shared().set("KZ_REACHABILITY", mode);
    EXPECT_EQ(monitor->currentFlags(), flags) << mode;
  }
  Settings::shared().clear("KZ_REACHABILITY");
}

// Counts the change notifications and what the observer saw in the shared monitor meanwhile.
class ReachabilityMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    token = ObserverToken(NotificationCenter::defaultCenter().addObserver(
        KZNetworkingReachabilityDidChangeNotification, [this](const Notification& n) {
          posted.push_back(n.userInfo.at(KZNetworkingReachabilityNotificationStatusItem).get<int64_t>());
          // Reading the manager from inside the handler shows that its status is already the new
          // one when the notification goes out.
          seenInHandler.push_back(KZNetworkReachabilityManager::sharedManager().networkReachabilityStatus());
          EXPECT_TRUE(RunLoop::isMainThread());
        }));
  }
  // Runs the main loop until enough notifications have come or the limit of 10 is reached. The
  // result is false on giving up, so callers assert it before they look at the lists.
  bool waitForPosts(size_t count) {
    return RunLoop::main().runUntil([&] { return posted.size() >= count; }, 10);
  }
  std::vector<int64_t> posted, seenInHandler;
  // Last member, so it is destroyed before the vectors that the handler writes to.
  ObserverToken token;
};

TEST_F(ReachabilityMonitor, FirstReportArrivesOnTheMainQueueAndLaterStartsDoNothing) {
  ReachabilityFake fake(kReachabilityReachable | kReachabilityIsWWAN);
  auto& shared = KZNetworkReachabilityManager::sharedManager();
  std::vector<int64_t> fromBlock;
  shared.setReachabilityStatusChangeBlock([&](int64_t s) {
    fromBlock.push_back(s);
    // On the first report fromBlock has 1 entry and posted still has 0, and so on for later ones.
    EXPECT_EQ(posted.size(), fromBlock.size() - 1);  // the block runs before the notification
  });
  shared.startMonitoring();
  EXPECT_TRUE(shared.isMonitoring());
  // The first report is queued for the main loop, which has not run since the start, so the status
  // is still -1.
  EXPECT_EQ(shared.networkReachabilityStatus(), -1);  // nothing reported yet
  ASSERT_TRUE(waitForPosts(1));
  EXPECT_EQ(shared.networkReachabilityStatus(), 1);
  EXPECT_TRUE(shared.isReachableViaWWAN());
  EXPECT_EQ(seenInHandler, std::vector<int64_t>{1});

  shared.startMonitoring();  // already monitoring: no second initial report
  fake.set(kReachabilityReachable);
  ASSERT_TRUE(waitForPosts(2));
  // Equal reports are not merged: the second 2 gives a third notification.
  fake.set(kReachabilityReachable);  // the same status is reported again
  ASSERT_TRUE(waitForPosts(3));
  // One more pass lets a surplus report arrive, such as one from the second start, before the
  // exact lists are compared.
  RunLoop::main().runOnce(0);
  EXPECT_EQ(posted, (std::vector<int64_t>{1, 2, 2}));
  EXPECT_EQ(seenInHandler, posted);
  EXPECT_EQ(fromBlock, posted);
  EXPECT_EQ(shared.localizedNetworkReachabilityStatusString(), "Reachable via WiFi");
  // The block captures a local vector by reference and the shared manager lives on, so it must be
  // removed before this test returns.
  shared.setReachabilityStatusChangeBlock(nullptr);
}

TEST_F(ReachabilityMonitor, StoppedMonitorReportsNothing) {
  ReachabilityFake fake(0u);
  auto monitor = KZNetworkReachabilityManager::manager();
  // This monitor's own reports: the notification does not tell monitors apart, and the shared
  // monitor may be running in this process (started by earlier tests) and report the fake too.
  std::vector<int64_t> reports;
  monitor->setReachabilityStatusChangeBlock([&](int64_t status) { reports.push_back(status); });
  monitor->startMonitoring();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !reports.empty(); }, 10));
  EXPECT_EQ(monitor->networkReachabilityStatus(), 0);
  monitor->stopMonitoring();
  EXPECT_FALSE(monitor->isMonitoring());
  fake.set(kReachabilityReachable);  // reports go to the main loop at once: drain it
  while (RunLoop::main().runOnce(0)) {
  }
  EXPECT_EQ(reports, std::vector<int64_t>{0});
  // Stopping keeps the last status: it stays 0 although the fake now says reachable.
  EXPECT_EQ(monitor->networkReachabilityStatus(), 0);
}
