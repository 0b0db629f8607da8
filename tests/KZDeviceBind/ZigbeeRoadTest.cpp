// The ZigBee road on real peers: the cloud emulator, mosquitto with the vendor plugin over pinned
// TLS and a simulated gateway that reports a sub-device when asked to add one. The search of the
// add-device screen runs on a small host screen with the table and start button it needs.
#include "BindRing.h"
#include "BindScreenFixture.h"
#include "BindingFunctions.h"
#include "KZDeviceBindAddWifiDeviceVC.h"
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

constexpr const char* kGatewayId = "gw-0001";
constexpr const char* kGatewaySecret = "gw-secret-0001";
constexpr const char* kSensorId = "zb-door-0001";
constexpr const char* kSensorProduct = "P-ZB-DOOR";

// The part of the add-device screen the search works in: a table and the start button.
class HostScreen : public ui::ViewController, public ui::TableViewDataSource {
 public:
  std::shared_ptr<ui::TableView> tableView() const { return table_; }
  std::shared_ptr<ui::Button> startFindGWBtn() const { return start_; }
  std::shared_ptr<KZDeviceBindZigbeeSearch> search;
  int64_t numberOfRowsInSection(ui::TableView&, int64_t) override { return search ? search->rowCount() : 0; }
  std::shared_ptr<ui::TableViewCell> cellForRowAt(ui::TableView& table, ui::IndexPath indexPath) override {
    return search->cellForRow(table, indexPath.row());
  }
  std::optional<bool> shouldPanPop() const override { return false; }

 protected:
  void viewDidLoad() override {
    // Below the navigation bar, where the real screen's help card ends.
    table_ = ui::TableView::make({0, 100, view()->bounds().size.width, view()->bounds().size.height - 164});
    table_->rowHeight = 60;
    table_->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(shared_from_this()));
    view()->addSubview(table_);
    start_ = ui::Button::make({0, view()->bounds().size.height - 64, view()->bounds().size.width, 64});
    start_->setTitle(std::string("设备已进入配网状态"));
    std::weak_ptr<ViewController> weak = weak_from_this();
    start_->addAction(
        [weak](ui::Control&, ui::ControlEvent) {
          if (auto self = std::static_pointer_cast<HostScreen>(weak.lock())) self->search->startTimer();
        },
        ui::TouchUpInside);
    view()->addSubview(start_);
  }
  void viewWillDisappear(bool) override {
    if (search) search->endTimer();
    KZDeviceController::sharedController().endFindDevice();
  }

 private:
  std::shared_ptr<ui::TableView> table_;
  std::shared_ptr<ui::Button> start_;
};

class ZigbeeRoadTest : public kztest::BindScreenTest {
 protected:
  void beforeReady() override {
    auto& records = cloud_->records();
    records.putDevice({kGatewayId, "P-GW", "0C0C0C0C0C0C", kUid, "客厅网关"});
    records.setDeviceSecret(kGatewayId, kGatewaySecret);
    records.putDevice({kSensorId, kSensorProduct, "", "", "", {{kzcloud::kGatewayIdField, kGatewayId}}});
    broker_ = std::make_unique<kzdevtest::VendorBroker>(peerDir_.path() / "broker",
                                                        peerDir_.path() / "cloud" / "cloud.sqlite");
    platform::Settings::shared().set("KZ_BROKER_CERT",
                                     broker_->writeDer(broker_->mosquitto().certificates().selfSignedDER, "KZCRT.der"));
    cloud_->setLiveServerUrl("127.0.0.1:" + std::to_string(broker_->mosquitto().tlsSelfSignedPort()));
  }
  void SetUp() override {
    BindScreenTest::SetUp();
    if (HasFatalFailure()) return;
    kzsim::MqttOptions gateway;
    gateway.port = broker_->mosquitto().port();
    gateway.secret = kGatewaySecret;
    gateway.subDeviceId = kSensorId;
    gateway_ = std::make_unique<kzsim::MqttDevice>(kGatewayId, gateway);
    ASSERT_TRUE(gateway_->start());
    auto& controller = KZDeviceController::sharedController();
    controller.connect();
    ASSERT_TRUE(waitFor([&] { return controller.status() == 2; }));
  }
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

  std::shared_ptr<HostScreen> open(std::optional<std::string> gatewayId = std::string(kGatewayId)) {
    auto product = std::make_shared<KZDeviceBindProductSubModel>();
    product->deviceType = "zigbee";
    product->isGw = "0";
    product->moduleId = "M-ZB";
    product->productId = kSensorProduct;
    product->productName = "门窗传感器";
    auto gateway = std::make_shared<KZDeviceBindGatewayModel>();
    gateway->deviceId = gatewayId;
    auto host = std::make_shared<HostScreen>();
    // The product's picture, served by the emulator.
    const auto png = kzbind::onePointImage(ui::Color::hex("#00c27f"))->pngData().value_or(std::vector<uint8_t>{});
    cloud_->serveFile("door.png", {std::string(png.begin(), png.end()), "image/png"});
    const std::string picture = cloud_->baseURL() + "files/door.png";
    host->search = KZDeviceBindZigbeeSearch::make(std::weak_ptr<HostScreen>(host), product, gateway,
                                                  [picture] { return std::optional<std::string>(picture); });
    show({std::make_shared<ui::ViewController>(), host});
    return host;
  }
  // The gateway's report crosses the broker in real time; the screens' clock moves on meanwhile.
  bool waitRoad(const std::function<bool()>& predicate, double clockSeconds = 30) {
    for (double spent = 0; spent <= clockSeconds; spent += 0.5) {
      if (waitFor(predicate, 0.05)) return true;
      driver->advance(0.5);
    }
    return predicate();
  }

  std::unique_ptr<kzdevtest::VendorBroker> broker_;
  std::unique_ptr<kzsim::MqttDevice> gateway_;
};

TEST_F(ZigbeeRoadTest, AFreeSubDeviceIsBoundAtOnceAndNamed) {
  auto binds = record(kNotification_DeviceBinded);
  std::weak_ptr<KZDeviceBindZigbeeSearch> search;
  {
    auto host = open();
    search = host->search;
    ASSERT_TRUE(driver->tap("设备已进入配网状态"));
    EXPECT_TRUE(host->startFindGWBtn()->isHidden());
    EXPECT_TRUE(host->navigationItem().hidesBackButton());
    ASSERT_TRUE(host->search->countDownView());
    ASSERT_TRUE(waitRoad([&] { return !binds->posts.empty(); }));
  }
  ASSERT_TRUE(
      waitRoad([&] { return std::dynamic_pointer_cast<KZDeviceBindRenameVC>(driver->topController()) != nullptr; }));
  EXPECT_EQ(driver->noticeTexts().front(), "设备绑定成功");
  auto manage = gateway_->received();
  ASSERT_FALSE(manage.empty());
  EXPECT_EQ(manage[0].first, "manage");
  EXPECT_EQ(manage[0].second["type"], "add");
  EXPECT_EQ(manage[0].second["moduleId"], "M-ZB");
  EXPECT_EQ(manage[0].second["productId"], kSensorProduct);
  EXPECT_EQ(cloud_->records().device(kSensorId)->ownerUid, kUid);

  auto rename = std::dynamic_pointer_cast<KZDeviceBindRenameVC>(driver->topController());
  // The ring never ends once it left the screen: no "未发现可绑定设备" later.
  driver->settle();
  for (int i = 0; i < 95; ++i) driver->advance(1);
  waitFor([] { return false; }, 0.2);
  for (const auto& text : driver->noticeTexts()) EXPECT_NE(text, "未发现可绑定设备");
  EXPECT_EQ(driver->topController(), rename);
  ASSERT_TRUE(waitFor([&] { return rename->nameInputField()->text() == std::optional<std::string>(kSensorId); }));
  ASSERT_TRUE(driver->tap("完   成"));
  ASSERT_TRUE(waitFor([&] { return driver->navigationStack().size() == 1; }));
  driver->settle();
  rename.reset();
  drain();
  EXPECT_TRUE(search.expired()) << "the search went with its screen";
}

TEST_F(ZigbeeRoadTest, ASubDeviceBoundByAnotherAccountIsListedAndTheRingStopsWithTheSearch) {
  cloud_->records().addUser({"uid-carol", "token-of-carol", "13700000002"});
  cloud_->records().putDevice(
      {kSensorId, kSensorProduct, "", "uid-carol", "卡罗的门磁", {{kzcloud::kGatewayIdField, kGatewayId}}});
  auto host = open();
  ASSERT_TRUE(driver->tap("设备已进入配网状态"));
  ASSERT_TRUE(waitRoad([&] { return host->search->rowCount() == 1; }));
  ASSERT_TRUE(waitFor([&] { return driver->findByText("卡罗的门磁") != nullptr; }));
  EXPECT_TRUE(driver->findByText("已被他人绑定"));
  EXPECT_FALSE(host->search->countDownView()) << "the controller reports once: the ring stops with it";
  EXPECT_FALSE(host->navigationItem().hidesBackButton()) << "the user can leave again";
  ASSERT_TRUE(driver->tap("已被他人绑定"));
  driver->settle();
  ASSERT_TRUE(driver->presentedAlert());
  EXPECT_EQ(driver->presentedAlert()->title, "设备已被绑定");
  EXPECT_EQ(driver->presentedAlert()->message(), "设备编号：zb-door-0001\n已被13700000002绑定");
  ASSERT_TRUE(driver->tapAlertAction("确定"));
  EXPECT_TRUE(received("device/bind").empty());
}

TEST_F(ZigbeeRoadTest, WithoutAGatewayIdOrWithoutAReportTheScreenCloses) {
  {
    open(std::nullopt);
    ASSERT_TRUE(driver->tap("设备已进入配网状态"));
    ASSERT_TRUE(waitRoad([&] { return driver->navigationStack().size() == 1; }, 3));
    EXPECT_EQ(driver->noticeTexts().back(), "deviceId 无效");
  }
  driver->advance(2);
  gateway_->stop();  // nobody answers now
  auto host = open();
  ASSERT_TRUE(driver->tap("设备已进入配网状态"));
  auto ring = host->search->countDownView();
  ASSERT_TRUE(kzbindtest::runRingOut(ring, [this](double s) { driver->advance(s); }));
  driver->settle();
  EXPECT_EQ(driver->noticeTexts().back(), "未发现可绑定设备");
  EXPECT_EQ(driver->navigationStack().size(), 1u);
}

}  // namespace
