#pragma once
// The home screen in a key window, loading from the cloud emulator over real HTTPS, with a
// device controller over a scripted broker link (inbound messages are handed to it directly) and
// the manual clock for everything timed on the kit's side.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CloudFixture.h"
#include "DeviceTestSupport.h"
#include "HomeFunctions.h"
#include "KZConfig_Private.h"
#include "KZDeviceController.h"
#include "KZDeviceControllerState.h"
#include "KZHomeDeviceControllerAccess.h"
#include "KZHomeVC.h"
#include "KZLog.h"
#include "KZRefreshHeader.h"
#include "KZRequest.h"
#include "KZRequestTesting.h"
#include "KZRouter.h"
#include "KeyWindow.h"
#include "RequestSetup.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "ui/NavigationController.h"

namespace kzhometest {

class HomeScreenTest : public kztest::CloudTest, protected kztest::KeyWindowHost {
 protected:
  static constexpr const char* kUid = "uid-home";
  static constexpr const char* kToken = "token-home";

  void SetUp() override {
    kztest::CloudTest::SetUp();
    auto& settings = platform::Settings::shared();
    settings.set("KZ_CA_FILE", cloud_->caFile().string());
    settings.set("KZ_REACHABILITY", "wifi");
    RequestSetup::setHOST(cloud_->baseURL());
    RequestSetup::setAppId(std::nullopt, std::nullopt);
    RequestSetup::setClientId(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    RequestSetup::setToken(std::nullopt);
    KZRequestTesting::resetForTesting();
    cloud_->records().addUser({kUid, kToken, "13800000000"});
    std::optional<bool> ready;
    KZRequest::getReadyWithAppId(kAppId, kAppKey, [&](bool ok) { ready = ok; });
    ASSERT_TRUE(runUntil([&] { return ready.has_value(); }));
    ASSERT_TRUE(*ready);
    KZRequest::loginWithToken(std::string(kToken));
    cloud_->clearReceivedRequests();
    if (getenv("KZ_HOME_TEST_LOG")) KZLog::configureLogSystem();  // NOLINT(concurrency-mt-unsafe): read only

    controller = KZDeviceControllerAccess::makeWithLink(link);
    kzhome::setDeviceControllerProvider([this]() -> KZDeviceController& { return *controller; });
    KZRouter::sharedInstance().setRoutes({});

    openKeyWindow();
  }

  void TearDown() override {
    if (navigation) navigation->setViewControllers({}, false);
    window->setRootViewController(nullptr);
    home.reset();
    navigation.reset();
    closeKeyWindow();
    KZRouter::sharedInstance().setRoutes({});
    kzhome::setDeviceControllerProvider(nullptr);
    KZRequestTesting::resetForTesting();
    RequestSetup::setHOST(std::nullopt);
    platform::UserDefaults::standard().remove(kUserDefaults_Location);
    auto& settings = platform::Settings::shared();
    settings.clear("KZ_CA_FILE");
    kztest::CloudTest::TearDown();
  }

  // A device of the user, as binding leaves it in the cloud's records.
  void bindDevice(const std::string& id, const std::string& name, const nlohmann::json& state = nullptr) {
    cloud_->records().putDevice({id, "1001", "aa:bb:cc:00:00:01", kUid, name});
    if (!state.is_null()) kzcloud::setDeviceState(cloud_->records(), id, state);
  }

  // A signed cloud call as another screen of the app makes it; true when the cloud accepted it.
  bool cloudCall(const std::string& functionId, const nlohmann::json& params,
                 const std::vector<std::string>& signedKeys) {
    std::optional<bool> accepted;
    KZRequest::request(
        functionId, params, signedKeys,
        [&](const nlohmann::json&, const std::optional<platform::Error>& error) { accepted = !error; },
        [&] { accepted = false; });
    return runUntil([&] { return accepted.has_value(); }) && *accepted;
  }

  size_t requestsOf(const std::string& functionId) const {
    auto all = cloud_->receivedRequests();
    return static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.functionId == functionId; }));
  }
  std::optional<kzcloud::CloudRequest> lastRequestOf(const std::string& functionId) const {
    auto all = cloud_->receivedRequests();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->functionId == functionId) return *it;
    return std::nullopt;
  }

  // Opens the home screen as the route hands it out, as the root of a navigation stack, and
  // waits for its first load to end.
  void open() {
    home = std::make_shared<KZHomeVC>();
    navigation = ui::NavigationController::make(home);
    window->setRootViewController(navigation);
    driver->settle();
    waitForLoad(1);
  }

  // Waits until the n-th successful loading chain has ended: the subscription goes out right
  // after the screen took the replies, and the table is reloaded at once after it.
  void waitForLoad(size_t loads) {
    ASSERT_TRUE(runUntil([&] {
      driver->runPending();
      return requestsOf("device/subscribe/all") >= loads;
    })) <<
        [&] {
          std::string calls;
          for (const auto& r : cloud_->receivedRequests()) calls += r.functionId + " ";
          return calls;
        }();
    driver->settle();
  }
  // Waits until a loading chain that fails at the index has ended: its calls have been answered
  // and the refresh header has stopped.
  void waitForFailedLoad(size_t indexCalls) {
    ASSERT_TRUE(runUntil([&] {
      driver->runPending();
      return requestsOf("index") >= indexCalls && !home->refreshHeader()->isRefreshing();
    }));
    driver->settle();
  }

  // Hands the device controller a message as the broker would.
  void inbound(const nlohmann::json& message, const std::string& topic) {
    KZDeviceControllerAccess::mqttManagerDidReceiveMessage(*controller, message, topic);
    driver->runPending();
  }

  std::vector<std::string> texts() const { return driver->visibleTexts(); }
  bool showsText(const std::string& text) const {
    auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  platform::ManualClockGuard clock;
  std::shared_ptr<kzdevtest::FakeLink> link = std::make_shared<kzdevtest::FakeLink>();
  std::shared_ptr<KZDeviceController> controller;
  std::shared_ptr<KZHomeVC> home;
  std::shared_ptr<ui::NavigationController> navigation;
};

}  // namespace kzhometest
