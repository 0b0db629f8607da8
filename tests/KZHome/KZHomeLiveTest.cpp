// The home screen on the real road: the cloud emulator, mosquitto with the vendor plugin over
// pinned TLS and a simulated device on the broker. The device's answers reach the rows; a device
// that stays silent makes the switch come back after the time-out.
#include "DeviceSim.h"
#include "HomeScreenFixture.h"
#include "KZDeviceControlLoadingView.h"
#include "KZHomeDeviceCell.h"
#include "KZSwitch.h"
#include "MQTTManager.h"
#include "VendorBroker.h"

using nlohmann::json;

namespace {

constexpr const char* kDeviceId = "dev-live";
constexpr const char* kDeviceSecret = "device-secret-live";

class HomeLive : public kzhometest::HomeScreenTest {
 protected:
  kzcloud::CloudEmulator::Options options() override {
    auto o = kzhometest::HomeScreenTest::options();
    o.persistentRecords = true;  // the broker plugin reads the same records
    return o;
  }
  void SetUp() override {
    kzhometest::HomeScreenTest::SetUp();
    auto& records = cloud_->records();
    records.setDeviceSecret(kDeviceId, kDeviceSecret);
    bindDevice(kDeviceId, "客厅灯", {{"power", 0}});
    broker_ = std::make_unique<kzdevtest::VendorBroker>(peerDir_.path() / "broker",
                                                        peerDir_.path() / "cloud" / "cloud.sqlite");
    platform::Settings::shared().set("KZ_BROKER_CERT",
                                     broker_->writeDer(broker_->mosquitto().certificates().selfSignedDER, "KZCRT.der"));
    KZConfig_Private::sharedConfig().setLiveServerUrl("127.0.0.1:" +
                                                      std::to_string(broker_->mosquitto().tlsSelfSignedPort()));

    kzsim::DeviceSimOptions device;
    device.identity = {"1001", "A1B2C3D4E5F6", kDeviceId};
    kzsim::MqttOptions mqtt;
    mqtt.port = broker_->mosquitto().port();
    mqtt.secret = kDeviceSecret;
    device.mqtt = mqtt;
    sim_ = std::make_unique<kzsim::DeviceSim>(device);
    ASSERT_TRUE(sim_->start());

    manager_ = MQTTManager::launchManager();
    controller = KZDeviceControllerAccess::makeWithLink(manager_);
  }
  void TearDown() override {
    driver->advance(1);  // past the switches' tap lock
    controller->disconnect();
    runUntil([&] { return controller->status() == 0; }, 5);
    sim_->stop();
    platform::Settings::shared().clear("KZ_BROKER_CERT");
    kzhometest::HomeScreenTest::TearDown();
    broker_.reset();
  }

  std::shared_ptr<KZSwitch> powerSwitch() {
    auto cell = std::dynamic_pointer_cast<KZHomeDeviceCell>(home->tableView()->cellForRow(ui::IndexPath::forRow(0, 1)));
    return cell && !cell->switches().empty() ? cell->switches()[0] : nullptr;
  }

  std::unique_ptr<kzdevtest::VendorBroker> broker_;
  std::unique_ptr<kzsim::DeviceSim> sim_;
  std::shared_ptr<MQTTManager> manager_;
};

TEST_F(HomeLive, SwitchCommandsTheSimulatedDeviceBothWays) {
  open();
  EXPECT_TRUE(showsText("我的家(未连接)"));
  controller->connect();
  ASSERT_TRUE(runUntil([&] {
    driver->runPending();
    return controller->status() == 2;
  }));
  driver->settle();
  EXPECT_TRUE(showsText("我的家"));

  // On: the device acknowledges, switches and reports its state.
  ASSERT_TRUE(driver->tap(powerSwitch()));
  ASSERT_TRUE(runUntil([&] {
    driver->runPending();
    return (*home->devices())[0]->isOn("power");
  }));
  driver->settle();
  EXPECT_EQ(sim_->mqtt()->state()["power"], 1);
  EXPECT_TRUE(powerSwitch()->isOn());
  auto held = KZDeviceControlLoadingView::heldIndicator();
  EXPECT_TRUE(!held || !held->isShowing());

  // A device that stays silent: the notice names the time-out and the switch comes back on.
  driver->advance(1);
  sim_->mqtt()->setControlAnswer(kzsim::ControlAnswer::Silent);
  ASSERT_TRUE(driver->tap(powerSwitch()));
  ASSERT_TRUE(runUntil([&] {
    driver->runPending();
    auto received = sim_->mqtt()->received();
    return received.size() >= 2;
  }));
  driver->advance(5.5);
  auto notices = driver->noticeTexts();
  EXPECT_NE(std::find(notices.begin(), notices.end(), "消息发送超时"), notices.end());
  driver->settle();
  EXPECT_TRUE(powerSwitch()->isOn());
  EXPECT_EQ(sim_->mqtt()->state()["power"], 1);
}

}  // namespace
