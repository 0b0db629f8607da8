// The ZigBee road on real peers: the cloud emulator with its seeded catalogue, mosquitto with the
// vendor plugin over pinned TLS and a simulated gateway that reports a sub-device when asked to
// add one. From the module's route through the gateway choice to the add-device screen's search.
#include "BindRing.h"
#include "BindScreenFixture.h"
#include "BindingFunctions.h"
#include "CatalogueFunctions.h"
#include "KZDeviceBindAddGWDeviceVC.h"
#include "KZDeviceBindAddWifiDeviceVC.h"
#include "KZDeviceBindFindDeviceCell.h"
#include "KZDeviceBindOwnGWsVC.h"
#include "KZDeviceBindRenameVC.h"
#include "KZDeviceBindUI.h"
#include "KZDeviceBindZigbeeSearch.h"
#include "KZDeviceController.h"
#include "MqttDevice.h"
#include "VendorBroker.h"
#include "WQCountDownView.h"
#include "platform/Settings.h"
#include "ui/AlertController.h"
#include "ui/Image.h"
#include "ui/TableView.h"

namespace {

// Drives the add-device screen's search from a button tap to its outcome: the request crosses the
// broker to the simulated gateway, whose report decides what the screen does next. The tests vary
// the sensor's owner, the gateway id and whether the gateway answers, so the search ends in an
// immediate bind, a listed row or a closed screen. The fixture prepares records, certificate and
// broker address first, then starts the gateway and connects the shared controller. Controller and
// settings outlive a single test, so tear-down has to disconnect the one and clear the other.
constexpr const char* kGatewayId = "gw-0001";
constexpr const char* kGatewaySecret = "gw-secret-0001";
constexpr const char* kSensorId = "zb-door-0001";
constexpr const char* kSensorProduct = kzcloud::kZigbeeSensorProductId;

class ZigbeeRoadTest : public kztest::BindScreenTest {
 protected:
  // SetUp uses broker_ straight after the base set-up, so this hook must have run by then. The
  // certificate and server address also have to be in place before the controller connects.
  void beforeReady() override {
    auto& records = cloud_->records();
    // Owned by kUid, which is what lets the gateway choice offer it to the signed-in user.
    records.putDevice({kGatewayId, kzcloud::kZigbeeGatewayProductId, "0C0C0C0C0C0C", kUid, "客厅网关"});
    records.setDeviceSecret(kGatewayId, kGatewaySecret);
    // An empty owner makes the sensor free to bind, and the gateway field ties it to gw-0001. Its
    // name is empty too, so the rename screen later shows the device id instead.
    records.putDevice({kSensorId, kSensorProduct, "", "", "", {{kzcloud::kGatewayIdField, kGatewayId}}});
    broker_ = std::make_unique<kzdevtest::VendorBroker>(peerDir_.path() / "broker",
                                                        peerDir_.path() / "cloud" / "cloud.sqlite");
    // The certificate stored here and the port announced below belong to the same self-signed
    // listener. Changing just one of them would make the pinned TLS connection fail.
    platform::Settings::shared().set("KZ_BROKER_CERT",
                                     broker_->writeDer(broker_->mosquitto().certificates().selfSignedDER, "KZCRT.der"));
    cloud_->setLiveServerUrl("127.0.0.1:" + std::to_string(broker_->mosquitto().tlsSelfSignedPort()));
  }
  void SetUp() override {
    BindScreenTest::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so without this check
    // the code below could use a broker that was never created.
    if (HasFatalFailure()) return;
    kzsim::MqttOptions gateway;
    // The gateway joins through another listener than the application, which uses the self-signed
    // TLS port.
    gateway.port = broker_->mosquitto().port();
    gateway.secret = kGatewaySecret;
    gateway.subDeviceId = kSensorId;
    gateway_ = std::make_unique<kzsim::MqttDevice>(kGatewayId, gateway);
    ASSERT_TRUE(gateway_->start());
    auto& controller = KZDeviceController::sharedController();
    controller.connect();
    // Status 2 is the connected state the tests start from; a search begun earlier would have no
    // connection to send its request on.
    ASSERT_TRUE(waitFor([&] { return controller.status() == 2; }));
  }
  // The search ends and the controller disconnects while the broker still runs, and the broker
  // goes only after the screens are torn down. The wait for status 0 ignores its result, so a slow
  // disconnect doesn't fail a test. The gateway is checked for null because SetUp may have
  // returned early.
  void TearDown() override {
    auto& controller = KZDeviceController::sharedController();
    controller.endFindDevice();
    controller.disconnect();
    waitFor([&] { return controller.status() == 0; }, 5);
    if (gateway_) gateway_->stop();
    BindScreenTest::TearDown();
    broker_.reset();
    platform::Settings::shared().clear("KZ_BROKER_CERT");
  }

  // The add-device screen of the catalogue's door sensor through the given gateway, on a stack.
  std::shared_ptr<KZDeviceBindAddGWDeviceVC> open(std::optional<std::string> gatewayId = std::string(kGatewayId)) {
    // This skips the catalogue's screens. The type "zigbee" together with isGw "0" marks a
    // sub-device, and the module id is what the gateway is asked to add.
    auto product = KZDeviceBindProductSubModel::fromJSON({{"productId", kSensorProduct},
                                                          {"deviceType", "zigbee"},
                                                          {"isGw", "0"},
                                                          {"moduleId", "zb-door-01"},
                                                          {"productName", "门窗传感器"}});
    auto gateway = std::make_shared<KZDeviceBindGatewayModel>();
    gateway->deviceId = std::move(gatewayId);
    auto add = std::make_shared<KZDeviceBindAddGWDeviceVC>(product, gateway);
    // A plain screen lies beneath, so a stack of size 1 later means that the add-device screen has
    // closed.
    show({std::make_shared<ui::ViewController>(), add});
    // EXPECT is used because gtest's ASSERT macros return without a value, which doesn't compile
    // in a function returning a pointer.
    EXPECT_TRUE(waitFor([&] { return add->productDetialModel() != nullptr; }));
    driver->settle();
    return add;
  }
  // The gateway's report crosses the broker in real time; the screens' clock moves on meanwhile.
  bool waitRoad(const std::function<bool()>& predicate, double clockSeconds = 30) {
    // Each round waits up to 0.05 s of real time, then moves the clock by 0.5 s. With 30 seconds
    // that makes 61 rounds, about 3 s real against 30.5 s on the screens' clock. The last call
    // after the loop catches a result that the final step brought.
    for (double spent = 0; spent <= clockSeconds; spent += 0.5) {
      if (waitFor(predicate, 0.05)) return true;
      driver->advance(0.5);
    }
    return predicate();
  }

  std::unique_ptr<kzdevtest::VendorBroker> broker_;
  std::unique_ptr<kzsim::MqttDevice> gateway_;
};

TEST_F(ZigbeeRoadTest, FromTheCatalogueThroughTheGatewayChoiceAFreeSubDeviceIsBoundAtOnceAndNamed) {
  auto binds = record(kNotification_DeviceBinded);
  // Held weakly so that the test itself doesn't keep the search alive; the block below likewise
  // drops its screen pointers before the checks for destruction.
  std::weak_ptr<KZDeviceBindZigbeeSearch> search;
  {
    auto choice = openProduct<KZDeviceBindOwnGWsVC>("网关与传感器", "门窗传感器");
    ASSERT_TRUE(choice);
    ASSERT_TRUE(waitFor([&] { return choice->gatewayListArr().has_value(); }));
    driver->settle();
    auto add = tapInto<KZDeviceBindAddGWDeviceVC>("客厅网关");
    ASSERT_TRUE(add);
    shownScreens.push_back(add);
    EXPECT_EQ(add->gatewayModel()->deviceId, kGatewayId);
    ASSERT_TRUE(waitFor([&] { return add->productDetialModel() != nullptr; }));
    driver->settle();

    ASSERT_TRUE(driver->tap("设备已进入配网状态"));
    search = add->zigbeeSearch();
    ASSERT_TRUE(add->zigbeeSearch());
    EXPECT_TRUE(add->startFindGWBtn()->isHidden());
    EXPECT_TRUE(add->navigationItem().hidesBackButton());
    ASSERT_TRUE(add->zigbeeSearch()->countDownView());
    ASSERT_TRUE(waitRoad([&] { return !binds->posts.empty(); }));
  }
  ASSERT_TRUE(
      waitRoad([&] { return std::dynamic_pointer_cast<KZDeviceBindRenameVC>(driver->topController()) != nullptr; }));
  EXPECT_EQ(driver->noticeTexts().front(), "设备绑定成功");
  auto manage = gateway_->received();
  ASSERT_FALSE(manage.empty());
  EXPECT_EQ(manage[0].first, "manage");
  EXPECT_EQ(manage[0].second["type"], "add");
  EXPECT_EQ(manage[0].second["moduleId"], "zb-door-01");
  EXPECT_EQ(manage[0].second["productId"], kSensorProduct);
  EXPECT_EQ(cloud_->records().device(kSensorId)->ownerUid, kUid);

  auto rename = std::dynamic_pointer_cast<KZDeviceBindRenameVC>(driver->topController());
  // The ring never ends once it left the screen: no "未发现可绑定设备" later.
  driver->settle();
  // The steps give a leftover ring time to run out. The predicate that stays false then makes a
  // plain 0.2 s pause, in which late work can still post its notice.
  for (int i = 0; i < 95; ++i) driver->advance(1);
  waitFor([] { return false; }, 0.2);
  for (const auto& text : driver->noticeTexts()) EXPECT_NE(text, "未发现可绑定设备");
  EXPECT_EQ(driver->topController(), rename);
  ASSERT_TRUE(waitFor([&] { return rename->nameInputField()->text() == std::optional<std::string>(kSensorId); }));
  ASSERT_TRUE(driver->tap("完   成"));
  ASSERT_TRUE(waitFor([&] { return driver->navigationStack().size() == 1; }));
  driver->settle();
  // This strong pointer must go before the expiry checks, or the rename screen would still be
  // alive.
  rename.reset();
  drain();
  EXPECT_TRUE(search.expired()) << "the search went with its screen";
  for (auto& weak : shownScreens) EXPECT_TRUE(weak.expired()) << "a popped screen is destroyed";
}

TEST_F(ZigbeeRoadTest, ASubDeviceBoundByAnotherAccountIsListedAndTheRingStopsWithTheSearch) {
  cloud_->records().addUser({"uid-carol", "token-of-carol", "13700000002"});
  // Replaces the free sensor from the fixture under the same id, now with an owner other than the
  // signed-in user.
  cloud_->records().putDevice(
      {kSensorId, kSensorProduct, "", "uid-carol", "卡罗的门磁", {{kzcloud::kGatewayIdField, kGatewayId}}});
  auto add = open();
  ASSERT_TRUE(driver->tap("设备已进入配网状态"));
  ASSERT_TRUE(waitRoad([&] { return add->zigbeeSearch()->rowCount() == 1; }));
  ASSERT_TRUE(waitFor([&] { return driver->findByText("卡罗的门磁") != nullptr; }));
  EXPECT_TRUE(driver->findByText("已被他人绑定"));
  ASSERT_TRUE(waitForPictures());
  auto rows = driver->findAll<KZDeviceBindFindDeviceCell>();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->imgView()->image()->pixelWidth(), 120) << "the product help's picture";
  EXPECT_FALSE(add->zigbeeSearch()->countDownView()) << "the controller reports once: the ring stops with it";
  EXPECT_FALSE(add->navigationItem().hidesBackButton()) << "the user can leave again";
  ASSERT_TRUE(driver->tap("已被他人绑定"));
  driver->settle();
  ASSERT_TRUE(driver->presentedAlert());
  EXPECT_EQ(driver->presentedAlert()->title, "设备已被绑定");
  // The number comes from the owner's user record added above, not from the device record.
  EXPECT_EQ(driver->presentedAlert()->message(), "设备编号：zb-door-0001\n已被13700000002绑定");
  ASSERT_TRUE(driver->tapAlertAction("确定"));
  // Tapping a row that belongs to someone else only explains the situation; no bind request may
  // reach the cloud.
  EXPECT_TRUE(received("device/bind").empty());
}

TEST_F(ZigbeeRoadTest, WithoutAGatewayIdOrWithoutAReportTheScreenCloses) {
  {
    // The returned screen is dropped at once, so the navigation stack rather than the test decides
    // how long it lives.
    open(std::nullopt);
    ASSERT_TRUE(driver->tap("设备已进入配网状态"));
    ASSERT_TRUE(waitRoad([&] { return driver->navigationStack().size() == 1; }, 3));
    EXPECT_EQ(driver->noticeTexts().back(), "deviceId 无效");
  }
  driver->advance(2);
  // The controller stays connected, so the search can start as usual and ends only through its
  // ring.
  gateway_->stop();  // nobody answers now
  auto add = open();
  ASSERT_TRUE(driver->tap("设备已进入配网状态"));
  auto ring = add->zigbeeSearch()->countDownView();
  ASSERT_TRUE(kzbindtest::runRingOut(ring, [this](double s) { driver->advance(s); }));
  driver->settle();
  EXPECT_EQ(driver->noticeTexts().back(), "未发现可绑定设备");
  EXPECT_EQ(driver->navigationStack().size(), 1u);
}

}  // namespace
