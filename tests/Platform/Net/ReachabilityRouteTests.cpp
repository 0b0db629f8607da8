// Runs in a private network namespace: the test adds and removes a default route there and the
// monitor must see each change from the kernel.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Shell.h"
#include "platform/Reachability.h"
#include "platform/Settings.h"

using namespace platform;

namespace {
int run(const char* command) { return kztest::runShell(command); }
}  // namespace

TEST(ReachabilityRoutes, MonitorFollowsTheDefaultRoute) {
  Settings::shared().set("KZ_REACHABILITY", "auto");  // read the namespace's own table
  EXPECT_FALSE(readDefaultRoute());
  auto monitor = NetworkReachability::forDefaultRoute();
  EXPECT_EQ(monitor->currentFlags(), 0u);

  std::vector<uint32_t> reports;
  ASSERT_TRUE(monitor->schedule(RunLoop::current(), [&](uint32_t flags) { reports.push_back(flags); }));
  RunLoop::current().runOnce(0);  // let the watch join the loop

  ASSERT_EQ(run("ip link add kzv0 type veth peer name wwan0 && ip link set kzv0 up && ip link set wwan0 up"
                " && ip route add default dev wwan0"),
            0);
  const uint32_t mobile = kReachabilityReachable | kReachabilityIsWWAN;
  ASSERT_TRUE(RunLoop::current().runUntil([&] { return !reports.empty() && reports.back() == mobile; }, 10));
  auto route = readDefaultRoute();
  ASSERT_TRUE(route);
  EXPECT_EQ(route->interfaceName, "wwan0");
  EXPECT_FALSE(route->wireless);

  ASSERT_EQ(run("ip route del default"), 0);
  ASSERT_TRUE(RunLoop::current().runUntil([&] { return reports.back() == 0; }, 10));

  monitor->unschedule();
  size_t before = reports.size();
  ASSERT_EQ(run("ip route add default dev wwan0"), 0);
  while (RunLoop::current().runOnce(0)) {
  }
  EXPECT_EQ(reports.size(), before);
}
