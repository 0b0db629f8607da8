#pragma once
// The binding screens against the real cloud emulator over HTTPS: the SDK initialised with the
// emulator's application and a signed-in user, a key window with a navigation stack on the
// manual clock, and a UI driver. Header-only: folders that include it link kz_cloud_emulator,
// kz_ui_testing and the binding module.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "CloudFixture.h"
#include "KZDeviceBindProductListVC.h"
#include "KZDeviceBindProductSubListVC.h"
#include "KZDeviceBindRouter.h"
#include "KZRequest.h"
#include "KZRequestTesting.h"
#include "KZRouter.h"
#include "KeyWindow.h"
#include "RequestSetup.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"
#include "ui/Application.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"

namespace kztest {

class BindScreenTest : public CloudTest, protected KeyWindowHost {
 protected:
  static constexpr const char* kToken = "token-of-bob";
  static constexpr const char* kUid = "uid-bob";
  static constexpr const char* kPhone = "13900000001";

  kzcloud::CloudEmulator::Options options() override {
    auto o = CloudTest::options();
    o.persistentRecords = true;  // the broker plugin reads the same records
    return o;
  }

  void SetUp() override {
    CloudTest::SetUp();
    if (HasFatalFailure()) return;
    auto& settings = platform::Settings::shared();
    settings.set("KZ_CA_FILE", cloud_->caFile().string());
    settings.set("KZ_REACHABILITY", "wifi");
    RequestSetup::setHOST(cloud_->baseURL());
    KZRequestTesting::resetForTesting();
    cloud_->records().addUser({kUid, kToken, kPhone});
    beforeReady();
    if (HasFatalFailure()) return;
    std::optional<bool> ready;
    KZRequest::getReadyWithAppId(kAppId, kAppKey, [&](bool ok) { ready = ok; });
    ASSERT_TRUE(runUntil([&] { return ready.has_value(); }));
    ASSERT_TRUE(*ready);
    KZRequest::loginWithToken(std::string(kToken));
    cloud_->clearReceivedRequests();

    clock_ = std::make_unique<platform::ManualClockGuard>();
    ui::Screen::main().setBounds({0, 0, 375, 667});
    openKeyWindow();
    KZDeviceBindRouter::regist();
  }

  void TearDown() override {
    KZRouter::deregisterURLPattern(kKZDeviceBindIndexURL);
    if (window) window->setRootViewController(nullptr);
    drain();
    closeKeyWindow();
    KZRequestTesting::resetForTesting();
    clock_.reset();
    RequestSetup::setHOST(std::nullopt);
    platform::Settings::shared().clear("KZ_CA_FILE");
    CloudTest::TearDown();
  }

  // Runs before the SDK fetches its configuration (peers that the configuration names start here).
  virtual void beforeReady() {}

  // A navigation stack of the given screens, shown at once.
  std::shared_ptr<ui::NavigationController> show(std::vector<std::shared_ptr<ui::ViewController>> screens) {
    auto navigation = ui::NavigationController::make(screens.front());
    window->setRootViewController(navigation);
    for (size_t i = 1; i < screens.size(); ++i) navigation->pushViewController(screens[i], false);
    driver->settle();
    return navigation;
  }

  // Opens the module's route on a navigation stack, as a host does, and waits for the categories.
  std::shared_ptr<KZDeviceBindProductListVC> openCatalogue() {
    show({std::make_shared<ui::ViewController>()});
    KZRouter::openURL(kKZDeviceBindIndexURL);
    driver->settle();
    auto list = std::dynamic_pointer_cast<KZDeviceBindProductListVC>(driver->topController());
    if (list && !waitFor([&] { return !list->listModelArray().empty(); })) {
      for (auto& r : cloud_->receivedRequests()) ADD_FAILURE() << "got " << r.functionId;
      for (auto& n : driver->noticeTexts()) ADD_FAILURE() << "notice " << n;
    }
    driver->settle();
    return list;
  }
  // Rows draw their names over the cell's content view: the finger lands on the row there.
  bool tapRow(const std::string& text) {
    auto label = driver->findByText(text);
    if (!label) return false;
    return driver->tap(driver->frameInWindow(label).center());
  }
  // Taps a row by its text and returns the screen it pushed.
  template <typename Screen>
  std::shared_ptr<Screen> tapInto(const std::string& text) {
    driver->settle();
    EXPECT_TRUE(tapRow(text)) << text;
    driver->settle();
    return std::dynamic_pointer_cast<Screen>(driver->topController());
  }

  // Opens the catalogue and a category's products, and taps a product: the screen its row pushed.
  // The screens shown on the way are kept in shownScreens.
  template <typename Screen>
  std::shared_ptr<Screen> openProduct(const std::string& category, const std::string& product) {
    auto categories = openCatalogue();
    if (!categories) return nullptr;
    shownScreens.push_back(categories);
    auto products = tapInto<KZDeviceBindProductSubListVC>(category);
    if (!products || !waitFor([&] { return products->listModelArray().has_value(); })) return nullptr;
    shownScreens.push_back(products);
    auto next = tapInto<Screen>(product);
    if (next) shownScreens.push_back(next);
    return next;
  }
  // The screens a test showed, each to be destroyed once it is popped.
  std::vector<std::weak_ptr<ui::ViewController>> shownScreens;

  // Waits until every picture on screen has arrived: an image view that still shows a one-point
  // placeholder is loading its picture from the cloud.
  bool waitForPictures(double seconds = 20) {
    return waitFor(
        [&] {
          driver->runPending();
          for (auto& view : driver->findAll<ui::ImageView>())
            if (!view->isHidden() && view->image() && view->image()->size().width <= 1) return false;
          return true;
        },
        seconds);
  }

  // Runs the main loop (real time, bounded; the manual clock stays) until the predicate holds:
  // replies of the emulator and ticks of other threads arrive that way.
  static bool waitFor(const std::function<bool()>& predicate, double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform::RunLoop::main().runOnce(0.005);
    }
    return true;
  }
  static void drain() {
    while (platform::RunLoop::main().runOnce(0)) {
    }
  }

  // Requests of a function the emulator received, in order.
  std::vector<kzcloud::CloudRequest> received(const std::string& functionId) const {
    std::vector<kzcloud::CloudRequest> out;
    for (auto& r : cloud_->receivedRequests())
      if (r.functionId == functionId) out.push_back(r);
    return out;
  }
  // Waits until the emulator has received `count` requests of the function.
  bool waitForRequests(const std::string& functionId, size_t count) {
    return waitFor([&] { return received(functionId).size() >= count; });
  }

  // A notification's user infos, recorded while the test runs.
  struct Recorder {
    std::vector<nlohmann::json> posts;
    platform::ObserverToken token;
  };
  std::unique_ptr<Recorder> record(const std::string& name) {
    auto r = std::make_unique<Recorder>();
    auto* raw = r.get();
    r->token = platform::ObserverToken(platform::NotificationCenter::defaultCenter().addObserver(
        name, [raw](const platform::Notification& n) { raw->posts.push_back(n.userInfo); }));
    return r;
  }

  std::unique_ptr<platform::ManualClockGuard> clock_;
};

}  // namespace kztest
