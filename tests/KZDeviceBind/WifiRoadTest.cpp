// The Wi-Fi road on real peers inside a private network namespace: the cloud emulator with its
// seeded catalogue and a simulated plug answering the soft-AP exchange and the LAN scan. From the
// module's route through the catalogue, the add-device screen, the access-point join screen and
// discovery (rows, ring, failure reports and ways back) to the rename screen.
#include "BindRing.h"
#include "BindScreenFixture.h"
#include "CatalogueFunctions.h"
#include "DeviceSim.h"
#include "Golden.h"
#include "KZDeviceBindAccessPointName.h"
#include "KZDeviceBindAddGWDeviceVC.h"
#include "KZDeviceBindAddWifiDeviceVC.h"
#include "KZDeviceBindConnectKZWifiVC.h"
#include "KZDeviceBindRenameVC.h"
#include "KZDeviceController.h"
#include "WQCountDownView.h"
#include "platform/WifiInfo.h"
#include "ui/AlertController.h"
#include "ui/Render.h"

namespace {

constexpr const char* kProductId = kzcloud::kWifiPlugProductId;  // the catalogue's plug, joined over its access point
constexpr const char* kDeviceId = "plug-1001";
constexpr const char* kMac = "A1B2C3D4E5F6";
constexpr const char* kSecret = "plug-secret-1001";
constexpr const char* kHome = "HomeNet";

class WifiRoadTest : public kztest::BindScreenTest {
 protected:
  void SetUp() override {
    BindScreenTest::SetUp();
    if (HasFatalFailure()) return;
    cloud_->records().putDevice({kDeviceId, kProductId, kMac, "", "智能插座"});
    cloud_->records().setDeviceSecret(kDeviceId, kSecret);
    setSsid(kHome);
  }
  void TearDown() override {
    KZDeviceController::sharedController().endFindDevice();
    if (sim_) sim_->stop();
    platform::WifiInfo::shared().setFake(std::nullopt);
    BindScreenTest::TearDown();
  }

  static void setSsid(std::optional<std::string> ssid) {
    platform::WifiInfo::shared().setFake(platform::WifiInfo::Fake{{"wlan0"}, std::move(ssid)});
  }
  void startDevice(bool answersSoftAp, bool answersScans, bool reportsToCloud) {
    kzsim::DeviceSimOptions o;
    o.identity = {kProductId, kMac, kDeviceId};
    o.wifi.softApSilent = !answersSoftAp;
    o.wifi.scanSilent = !answersScans;
    if (reportsToCloud) o.cloud = {cloud_->baseURL(), cloud_->caFile().string(), kSecret};
    sim_ = std::make_unique<kzsim::DeviceSim>(o);
    ASSERT_TRUE(sim_->start());
  }

  // Real work (the exchange, the scan, the cloud) runs in real time; the screens' timers on the
  // manual clock. Wait for the predicate, moving the clock half a second whenever nothing came.
  bool waitRoad(const std::function<bool()>& predicate, double clockSeconds = 40) {
    for (double spent = 0; spent <= clockSeconds; spent += 0.5) {
      if (waitFor(predicate, 0.05)) return true;
      driver->advance(0.5);
    }
    return predicate();
  }

  std::shared_ptr<KZDeviceBindAddWifiDeviceVC> discovery() const {
    return std::dynamic_pointer_cast<KZDeviceBindAddWifiDeviceVC>(driver->topController());
  }
  // The screens beneath discovery on each road, with plain screens for those of the catalogue.
  std::vector<std::shared_ptr<ui::ViewController>> screensBelow(size_t count) const {
    std::vector<std::shared_ptr<ui::ViewController>> screens;
    for (size_t i = 0; i < count; ++i) screens.push_back(std::make_shared<ui::ViewController>());
    return screens;
  }
  std::shared_ptr<KZDeviceBindAddWifiDeviceVC> openDiscovery(size_t below, bool softAp) {
    auto screens = screensBelow(below);
    auto screen = std::make_shared<KZDeviceBindAddWifiDeviceVC>(std::string(kHome), std::string("wifi-pass-1"),
                                                                std::string("ck"), std::string(kProductId),
                                                                std::nullopt, std::string("智能插座"), softAp);
    screens.push_back(screen);
    show(screens);
    return screen;
  }
  std::vector<std::vector<std::string>> bindErrors() {
    return cloud_->records().query(
        "SELECT error_code, product_id, mac, discover_way, device_id FROM bind_errors ORDER BY rowid", {});
  }
  void expireRing(const std::shared_ptr<KZDeviceBindAddWifiDeviceVC>& screen) {
    auto ring = screen->countDownView();
    ASSERT_TRUE(ring);
    ASSERT_TRUE(kzbindtest::runRingOut(ring, [this](double s) { driver->advance(s); }))
        << "ticks " << ring->ticksHandled() << " label " << ring->countLabel()->text().value_or("-");
  }

  std::unique_ptr<kzsim::DeviceSim> sim_;
};

TEST_F(WifiRoadTest, FromTheCatalogueOverTheAccessPointToABoundAndRenamedPlug) {
  startDevice(/*answersSoftAp=*/true, /*answersScans=*/false, /*reportsToCloud=*/true);
  auto binds = record(kNotification_DeviceBinded);
  auto names = record(kNotification_DeviceNameChanged);
  {
    auto add = openProduct<KZDeviceBindAddGWDeviceVC>("电工照明", "智能插座");
    ASSERT_TRUE(add);
    ASSERT_TRUE(waitFor([&] { return add->productDetialModel() != nullptr; }));
    driver->settle();
    ASSERT_TRUE(driver->findByText(kHome)) << "the card shows the phone's network";
    ASSERT_TRUE(driver->tap(driver->frameInWindow(add->passWordFidld()).center()));
    ASSERT_TRUE(driver->type("wifi-pass-1"));
    ASSERT_TRUE(driver->tap("下一步"));
    driver->settle();

    auto join = std::dynamic_pointer_cast<KZDeviceBindConnectKZWifiVC>(driver->topController());
    ASSERT_TRUE(join) << driver->navigationStack().back();
    shownScreens.push_back(join);
    EXPECT_EQ(driver->navigationStack().size(), 5u);
    EXPECT_EQ(driver->textOf(join->textLabel1()), "请到设置中，设置连接“smart-1001”开头的Wi-Fi");

    // On the home network: silent checks, and a notice after coming back to the application.
    driver->advance(4);
    EXPECT_EQ(driver->navigationStack().size(), 5u);
    ui::Application::shared().enterBackground();
    ui::Application::shared().becomeActive();
    EXPECT_EQ(driver->noticeTexts().back(), "请链接\"smart-1001\"开头的WIFI网络");
  }
  // The phone joins the device's access point: the next check pushes discovery.
  setSsid(KZDeviceBindAccessPointName(kProductId));
  driver->advance(2);
  driver->settle();
  auto screen = discovery();
  ASSERT_TRUE(screen);
  shownScreens.push_back(screen);
  EXPECT_EQ(screen->shouldPanPop(), false);
  EXPECT_TRUE(screen->navigationItem().hidesBackButton());
  EXPECT_FALSE(KZDeviceBindConnectKZWifiVC::isChecking()) << "the join screen stopped watching when covered";

  // The exchange over the access point: rows 1 and 2; on the device's network the bar stays hidden.
  ASSERT_TRUE(waitRoad([&] { return screen->findDeviceStatus() >= 2; }));
  EXPECT_TRUE(screen->stepDone(1));
  EXPECT_FALSE(screen->stepDone(2));
  EXPECT_TRUE(screen->warnView()->isHidden());
  // Back on the home network the search goes on in the cloud, the device is bound, and the rename
  // screen follows with the cloud's name of the device.
  setSsid(kHome);
  ASSERT_TRUE(waitRoad([&] { return !binds->posts.empty(); }));
  ASSERT_TRUE(
      waitRoad([&] { return std::dynamic_pointer_cast<KZDeviceBindRenameVC>(driver->topController()) != nullptr; }));
  driver->settle();
  for (size_t row = 0; row < 4; ++row) EXPECT_TRUE(screen->stepDone(row)) << row;
  EXPECT_FALSE(screen->countDownView()) << "the ring went with the hit";
  EXPECT_FALSE(KZDeviceBindAddWifiDeviceVC::isWatchingNetwork());
  auto bindings =
      cloud_->records().query("SELECT discover_way, discover_time FROM bindings WHERE device_id = ?1", {kDeviceId});
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_TRUE(bindings[0][0] == "api" || bindings[0][0] == "coap") << bindings[0][0];
  EXPECT_FALSE(bindings[0][1].empty());
  ASSERT_TRUE(sim_->wifi().record().settingsJson);
  EXPECT_NE(sim_->wifi().record().settingsJson->find("HomeNet"), std::string::npos);
  EXPECT_NE(sim_->wifi().record().settingsJson->find("wifi-pass-1"), std::string::npos) << "the password typed";
  screen.reset();

  auto rename = std::dynamic_pointer_cast<KZDeviceBindRenameVC>(driver->topController());
  ASSERT_TRUE(rename);
  shownScreens.push_back(rename);
  ASSERT_TRUE(waitFor([&] { return rename->nameInputField()->text() == std::optional<std::string>("智能插座"); }));
  ASSERT_TRUE(waitForPictures());
  EXPECT_EQ(rename->imageHeader()->image()->pixelWidth(), 120) << "the product's picture, handed down the road";
  driver->deleteBackward(8);
  ASSERT_TRUE(driver->type("阳台插座"));
  ASSERT_TRUE(driver->tap("完   成"));
  rename.reset();
  ASSERT_TRUE(waitFor([&] { return !names->posts.empty(); }));
  driver->settle();
  EXPECT_EQ(driver->navigationStack().size(), 1u);
  EXPECT_EQ(cloud_->records().device(kDeviceId)->name, "阳台插座");
  EXPECT_EQ(cloud_->records().device(kDeviceId)->ownerUid, kUid);
  EXPECT_TRUE(bindErrors().empty());
  drain();
  for (auto& weak : shownScreens) EXPECT_TRUE(weak.expired()) << "a popped screen is destroyed";
}

TEST_F(WifiRoadTest, ARingThatRunsOutBeforeTheDeviceAnsweredReportsCodeOneAndGoesBackToTheAddScreen) {
  setSsid(KZDeviceBindAccessPointName(kProductId));  // on the access point, but no device answers
  auto screen = openDiscovery(4, /*softAp=*/true);   // [root, list, add, join, discovery]
  ASSERT_TRUE(waitRoad([&] { return screen->findDeviceStatus() == 1; }, 5));
  expireRing(screen);
  EXPECT_EQ(driver->noticeTexts().back(), "未发现设备");
  driver->settle();
  EXPECT_EQ(driver->navigationStack().size(), 3u);  // n = 5: back to index 2, the add-device screen
  ASSERT_TRUE(waitFor([&] { return !bindErrors().empty(); }));
  EXPECT_EQ(bindErrors()[0], (std::vector<std::string>{"1", kProductId, "", "", ""}));
}

TEST_F(WifiRoadTest, ARingThatRunsOutWhileSearchingReportsNoCodeAndGoesBackToTheProductList) {
  auto screen = openDiscovery(3, /*softAp=*/false);  // [root, list, add, discovery]
  ASSERT_TRUE(waitRoad([&] { return screen->findDeviceStatus() == 4; }, 3));
  EXPECT_TRUE(screen->stepDone(2));
  EXPECT_FALSE(screen->stepDone(3));
  // The phone leaves Wi-Fi: the warning bar shows within a second.
  setSsid(std::nullopt);
  driver->advance(1);
  EXPECT_FALSE(screen->warnView()->isHidden());
  setSsid(kHome);
  driver->advance(1);
  EXPECT_TRUE(screen->warnView()->isHidden());

  expireRing(screen);
  driver->settle();
  EXPECT_EQ(driver->navigationStack().size(), 2u);  // n = 4: back to index 1, the product list
  ASSERT_TRUE(waitFor([&] { return !bindErrors().empty(); }));
  EXPECT_EQ(bindErrors()[0][0], "") << "no errorCode once the search ran; the report still passed the signature";
}

TEST_F(WifiRoadTest, TheDiscoveryScreenAsItLooksWhileSearching) {
  // The clock stands still: the ring shows its first second, the rows the state they are given.
  auto screen = std::make_shared<KZDeviceBindAddWifiDeviceVC>(
      std::string(kHome), std::string("wifi-pass-1"), std::string("ck"), std::string(kProductId),
      kzcloud::cataloguePictureURL(*cloud_, kProductId), std::string("智能插座"), false);
  window->setRootViewController(ui::NavigationController::make(screen));
  driver->runPending();  // no settling: the ring's growth would move the clock on
  ASSERT_TRUE(screen->countDownView());
  screen->findDeviceStatusChanged(2);
  setSsid("Cafe");  // neither network: the warning bar shows
  screen->networkStatusChange();
  ASSERT_TRUE(kzbindtest::waitForTicks(*screen->countDownView(), 1));
  ASSERT_TRUE(waitForPictures()) << "the product's picture from the cloud";
  driver->runPending();
  EXPECT_TRUE(kztest::matchesGolden(*ui::render(*window, 2), "tests/KZDeviceBind/golden/discovery.png", 24));
  // A later layout pass places the bars' hairlines, never the cancel button's title.
  screen->view()->setNeedsLayout();
  screen->view()->layoutIfNeeded();
  EXPECT_GT(screen->cancelBtn()->titleLabel()->frame().size.height, 1.0);
}

TEST_F(WifiRoadTest, CancelConfirmedReportsCodeFiveAndWithFewScreensGoesToTheRoot) {
  auto screen = openDiscovery(2, /*softAp=*/false);  // [root, add, discovery]
  ASSERT_TRUE(driver->tap("取消"));
  driver->settle();
  ASSERT_TRUE(driver->tapAlertAction("取消"));  // only closes
  driver->settle();
  EXPECT_EQ(driver->navigationStack().size(), 3u);
  ASSERT_TRUE(driver->tap("取消"));
  driver->settle();
  ASSERT_TRUE(driver->tapAlertAction("确定"));
  driver->settle();
  EXPECT_EQ(driver->navigationStack().size(), 1u);
  ASSERT_TRUE(waitFor([&] { return !bindErrors().empty(); }));
  EXPECT_EQ(bindErrors()[0], (std::vector<std::string>{"5", kProductId, "", "", ""}));
}

TEST_F(WifiRoadTest, FoundDevicesThatCannotBeBoundEndInAlertsAndReports) {
  startDevice(/*answersSoftAp=*/false, /*answersScans=*/true, /*reportsToCloud=*/false);  // found by the LAN scan only
  struct Case {
    std::function<void()> arrange;
    std::string alert;
    std::vector<std::string> report;  // empty: none
  };
  const Case cases[] = {
      // Known to the cloud but never reported on a network: binding fails.
      {[] {}, "绑定设备网络错误，请稍后重试", {"4", kProductId, "", "coap", kDeviceId}},
      {[this] {
         kzcloud::Fault fault;
         fault.code = 500;
         fault.remaining = 1;
         cloud_->setFault("device/getBindInfo", fault);
       },
       "获取绑定设备信息失败，请稍后重试",
       {"3", kProductId, "", "coap", kDeviceId}},
      {[this] {
         cloud_->records().addUser({"uid-carol", "token-of-carol", "13700000002"});
         cloud_->records().putDevice({kDeviceId, kProductId, kMac, "uid-carol", "智能插座"});
       },
       "设备编号：plug-1001\n已被账号13700000002绑定",
       {}},
      {[this] {
         cloud_->records().putDevice({kDeviceId, kProductId, kMac, kUid, "智能插座"});
       },
       "您已经绑定本设备",
       {}},
  };
  for (const auto& c : cases) {
    cloud_->records().query("DELETE FROM bind_errors", {});
    c.arrange();
    auto screen = openDiscovery(2, /*softAp=*/false);
    ASSERT_TRUE(waitRoad([&] { return driver->presentedAlert() != nullptr; })) << c.alert;
    EXPECT_EQ(driver->presentedAlert()->message(), c.alert);
    EXPECT_TRUE(screen->stepDone(3));
    ASSERT_TRUE(driver->tapAlertAction("确定"));
    driver->settle();
    EXPECT_EQ(driver->navigationStack().size(), 1u) << c.alert;
    waitFor([] { return false; }, 0.3);
    if (c.report.empty()) {
      EXPECT_TRUE(bindErrors().empty()) << c.alert;
    } else {
      ASSERT_TRUE(waitFor([&] { return !bindErrors().empty(); })) << c.alert;
      EXPECT_EQ(bindErrors()[0], c.report);
    }
    EXPECT_TRUE(received("device/bind").size() <= 1u);
    driver->advance(2);  // notices go
  }
}

}  // namespace
