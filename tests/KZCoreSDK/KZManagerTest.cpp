// The host entry point: readiness drives connect and disconnect; a 10 s timer retries while
// the link is down.
#include "DeviceTestSupport.h"
#include "KZManager.h"

using kzdevtest::ControllerFixture;

namespace {

struct KZManagerTest : ControllerFixture {
  std::shared_ptr<KZManager> manager;
  void SetUp() override {
    ControllerFixture::SetUp();
    manager = KZManager::makeWithController(*controller);
    drain();
  }
  void report(int64_t status) {
    link->linkStatus = status;
    KZDeviceControllerAccess::mqttManagerDidChangeStatus(*controller, status, 0, std::nullopt);
    drain();
  }
};

TEST_F(KZManagerTest, LoginConnectsAndLogoutDisconnects) {
  manager->loginWithToken("token-2");
  EXPECT_EQ(link->connects.load(), 1);
  manager->logout();
  EXPECT_EQ(link->disconnects.load(), 1);
  EXPECT_FALSE(KZDeviceCloud::hasLogin());
  EXPECT_TRUE(manager->initialSuccess());
}

TEST_F(KZManagerTest, ReconnectTimerRunsWhileTheLinkIsDown) {
  report(0);
  report(0);  // one timer only
  EXPECT_TRUE(manager->hasReconnectTimer());
  advance(9.9);
  EXPECT_EQ(link->connects.load(), 0);
  advance(0.1);
  EXPECT_EQ(link->connects.load(), 1);
  advance(10);
  EXPECT_EQ(link->connects.load(), 2);

  // Logged out: the timer keeps running but does nothing.
  KZConfig_Private::sharedConfig().setToken(std::nullopt);
  advance(20);
  EXPECT_EQ(link->connects.load(), 2);
  KZConfig_Private::sharedConfig().setToken("token-1");

  for (int64_t status : {1, 2, -1}) {
    report(0);
    EXPECT_TRUE(manager->hasReconnectTimer());
    report(status);
    EXPECT_FALSE(manager->hasReconnectTimer()) << status;
  }

  // Status 0 reported while the controller already reads 1 again: no timer.
  link->linkStatus = 1;
  KZDeviceControllerAccess::mqttManagerDidChangeStatus(*controller, 0, 3, std::nullopt);
  drain();
  EXPECT_FALSE(manager->hasReconnectTimer());
}

}  // namespace
