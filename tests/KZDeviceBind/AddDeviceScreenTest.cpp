// The add-device screen against the cloud emulator's catalogue: the help card, the Wi-Fi card
// with its network watch and remembered passwords, the checks of "下一步" in their order, and
// the three roads a product decides.
#include <sys/stat.h>

#include "BindScreenFixture.h"
#include "CatalogueFunctions.h"
#include "Golden.h"
#include "KZDeviceBindAddGWDeviceVC.h"
#include "KZDeviceBindWifiPasswords.h"
#include "KZDeviceController.h"
#include "platform/Directories.h"
#include "platform/Keychain.h"
#include "platform/WifiInfo.h"
#include "ui/Application.h"
#include "ui/Render.h"

namespace {

// A product and an optional gateway go into the screen, which asks the cloud for the product's
// help record and then lets product and record decide what "下一步" does. The fixture fakes the Wi-Fi
// network through joinWifi, types into the password field and turns a tap on "下一步" into the text
// of the notice it raised, so an empty string means the checks passed. The fake network, the key
// store and the device controller are shared beyond a single screen. A new network reaches an open
// screen when its 2 s watch fires or the application becomes active again, so tests advance the
// clock after joinWifi.
class AddDeviceScreenTest : public kztest::BindScreenTest {
 protected:
  void SetUp() override {
    BindScreenTest::SetUp();
    // Starts with an interface but no network, so a test that needs one has to join it explicitly.
    joinWifi(std::nullopt);
  }
  void TearDown() override {
    // The fake sits in a shared object that outlives the fixture, so it is taken out again here.
    platform::WifiInfo::shared().setFake(std::nullopt);
    BindScreenTest::TearDown();
  }
  static void joinWifi(std::optional<std::string> ssid) {
    platform::WifiInfo::shared().setFake(platform::WifiInfo::Fake{{"wlan0"}, std::move(ssid)});
  }
  static std::shared_ptr<KZDeviceBindProductSubModel> product(const nlohmann::json& fields) {
    return KZDeviceBindProductSubModel::fromJSON(fields);
  }
  static std::shared_ptr<KZDeviceBindProductSubModel> plug() {
    return product({{"productId", kzcloud::kWifiPlugProductId},
                    {"deviceType", "wifi"},
                    {"isGw", "0"},
                    {"network", "WIFI"},
                    {"productName", "智能插座"}});
  }
  // The screen on a stack, its help record arrived (unless the cloud is told to fail it).
  std::shared_ptr<KZDeviceBindAddGWDeviceVC> open(std::shared_ptr<KZDeviceBindProductSubModel> p,
                                                  std::shared_ptr<KZDeviceBindGatewayModel> gateway = nullptr,
                                                  bool waitForHelp = true) {
    auto screen = std::make_shared<KZDeviceBindAddGWDeviceVC>(std::move(p), std::move(gateway));
    // A plain controller lies beneath the screen, so that popping has somewhere to return to.
    show({std::make_shared<ui::ViewController>(), screen});
    // Tests that make the help request fail pass false, since the model would stay null and this
    // wait would run out.
    if (waitForHelp) {
      EXPECT_TRUE(waitFor([&] { return screen->productDetialModel() != nullptr; }));
    }
    driver->runPending();
    return screen;
  }
  void typePassword(KZDeviceBindAddGWDeviceVC& screen, const std::string& text) {
    auto field = screen.passWordFidld();
    // A fatal assertion in this helper ends the helper, not the calling test; the caller goes on
    // with whatever text the field holds.
    ASSERT_TRUE(field);
    driver->settle();
    // The tap gives the field the focus, which the deleting and typing below depend on.
    ASSERT_TRUE(driver->tap(driver->frameInWindow(field).center()));
    ASSERT_TRUE(field->isFirstResponder());
    // Clears what is there before typing; 80 is more than the longest password used in these
    // tests, 64 characters.
    driver->deleteBackward(80);
    ASSERT_TRUE(driver->type(text));
  }
  std::string tapNext() {
    // A notice covers the screen for its second.
    if (!driver->noticesShowing().empty()) driver->advance(1.5);
    driver->settle();
    // notices() keeps those already gone, so a new notice is recognised by the count growing, not
    // by the list being non-empty.
    const size_t before = driver->notices().size();
    EXPECT_TRUE(driver->tap("下一步"));
    driver->runPending();
    return driver->notices().size() > before ? driver->notices().back().text : std::string();
  }
  static std::optional<std::string> remembered(const std::string& network) {
    return KZDeviceBindWifiPasswords::password(network);
  }
};

TEST_F(AddDeviceScreenTest, NextChecksTheNetworkThenThePasswordThenTheHelpAndOnlyThenRemembers) {
  kzcloud::Fault fault;
  fault.code = 999;
  // One failure is enough: the screen is left without a help record, which the last check needs to
  // find missing.
  fault.remaining = 1;
  cloud_->setFault("product/help", fault);
  auto screen = open(plug(), nullptr, false);
  ASSERT_TRUE(waitForRequests("product/help", 1));
  // The failure's own notice has to arrive and then run out before the first tap, or it could be
  // mistaken for the answer of a check.
  ASSERT_TRUE(waitFor([&] {
    driver->runPending();
    return !driver->notices().empty();
  }));
  driver->advance(2);
  EXPECT_EQ(received("product/help")[0].param("productId"), kzcloud::kWifiPlugProductId);
  EXPECT_EQ(screen->title, "添加设备");
  ASSERT_TRUE(driver->findByText("请检查Wi-Fi设置"));

  // Seven characters are too short as well, so the network notice below shows which check runs
  // first.
  typePassword(*screen, "1234567");
  EXPECT_EQ(tapNext(), "请链接可联网WI-FI") << "the network comes first";
  EXPECT_TRUE(driver->notices().back().atBottom);

  joinWifi("home");
  driver->advance(2);  // the watch reads the network every 2 s
  ASSERT_TRUE(driver->findByText("home"));
  typePassword(*screen, "1234567");
  EXPECT_EQ(tapNext(), "wifi密码不能低于八位") << "7 characters";
  typePassword(*screen, "12345678");
  EXPECT_EQ(tapNext(), "无效的设备分类") << "8 characters pass; the help record is missing";
  EXPECT_FALSE(remembered("home")) << "nothing is kept before every check passed";

  // The passwords check bytes: 63 pass, 64 do not.
  typePassword(*screen, std::string(64, 'p'));
  // Together with the lower bound this gives a range of 8 to 63: 7 and 64 are refused, 8 passes on
  // to the next check.
  EXPECT_EQ(tapNext(), "wifi密码不能超过63个字节");
}

TEST_F(AddDeviceScreenTest, APasswordThatPassesIsKeptInTheKeyStoreUnderTheNetworkShown) {
  joinWifi("home");
  auto screen = open(plug());
  typePassword(*screen, "s3cret-pw");
  EXPECT_EQ(tapNext(), "");
  EXPECT_EQ(remembered("home"), "s3cret-pw");
  driver->settle();
  EXPECT_EQ(driver->navigationStack().back(), "KZDeviceBindConnectKZWifiVC") << "the plug joins over its access point";
  // Back to the add-device screen without animation, because the card is looked at again below.
  std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController())->popViewController(false);
  driver->settle();
  // In the user's private key-store file, nowhere in the defaults.
  const auto file = platform::Directories::data() / "keychain.json";
  struct stat info {};
  // The file must exist by now, since the password was stored when "下一步" went through; the mask
  // below keeps the permission bits, and 0600 means read and write for the owner alone.
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A new card (the network changes and comes back) brings the remembered password back.
  joinWifi("office");
  driver->advance(2);
  // This test remembers nothing for "office", so the change of network must leave the typed text
  // alone instead of clearing the field.
  EXPECT_EQ(screen->passWordFidld()->text(), "s3cret-pw") << "what the user typed stays";
}

TEST_F(AddDeviceScreenTest, TheCardFollowsTheNetworkAndFillsInItsRememberedPassword) {
  // Stored before the screen opens, so the card can find it as soon as "office" appears.
  KZDeviceBindWifiPasswords::remember("office", "office-pw");
  joinWifi("home");
  auto screen = open(plug());
  // Nothing is remembered for "home"; a missing text and an empty one both count as an empty
  // field.
  EXPECT_EQ(screen->passWordFidld()->text().value_or(""), "");
  joinWifi("office");
  ui::Application::shared().enterBackground();  // to the settings and back: at once, no wait
  ui::Application::shared().becomeActive();
  // The clock is not advanced between the change and the check, so the new card comes from the
  // return to the foreground and not from the 2 s watch.
  driver->runPending();
  ASSERT_TRUE(driver->findByText("office"));
  EXPECT_EQ(screen->passWordFidld()->text(), "office-pw");
  joinWifi(std::nullopt);
  driver->advance(2);
  EXPECT_TRUE(driver->findByText("请检查Wi-Fi设置"));
}

TEST_F(AddDeviceScreenTest, TheEyeShowsAndHidesThePasswordAcrossRebuilds) {
  joinWifi("home");
  auto screen = open(plug());
  auto field = screen->passWordFidld();
  EXPECT_TRUE(field->isSecureTextEntry());
  ASSERT_TRUE(driver->tap(screen->passwordVisibleBtn()));
  EXPECT_TRUE(screen->passwordVisible());
  EXPECT_FALSE(field->isSecureTextEntry());
  joinWifi("office");
  driver->advance(2);
  // The field is fetched from the screen again, because the one held since the start may belong to
  // the card before the rebuild.
  EXPECT_FALSE(screen->passWordFidld()->isSecureTextEntry()) << "the rebuilt card keeps the visibility";
}

TEST_F(AddDeviceScreenTest, TheProductDecidesTheRoad) {
  joinWifi("home");
  // A ZigBee sub-device: the start button at the foot, no Wi-Fi card.
  auto gateway = KZDeviceBindGatewayModel::fromJSON({{"deviceId", "gw-1"}, {"deviceName", "客厅网关"}});
  // Device type "zigbee" with isGw "0" and a gateway handed in makes this the sub-device road.
  auto sensor = open(product({{"productId", kzcloud::kZigbeeSensorProductId},
                              {"deviceType", "zigbee"},
                              {"isGw", "0"},
                              {"productName", "门窗传感器"}}),
                     gateway);
  EXPECT_EQ(sensor->title, "添加设备");
  EXPECT_FALSE(sensor->startFindGWBtn()->isHidden());
  EXPECT_FALSE(driver->findByText("下一步"));
  // The footer takes no height here, as the start button replaces "下一步".
  EXPECT_EQ(sensor->heightForFooterInSection(*sensor->tableView(), 0), 0);

  // A gateway product on ZigBee: the card hidden, no checks, "下一步" goes on at once.
  auto zigbeeGateway = open(product({{"productId", kzcloud::kZigbeeGatewayProductId},
                                     {"isGw", "1"},
                                     {"network", "zigbee"},
                                     {"productName", "ZigBee网关"}}));
  EXPECT_EQ(zigbeeGateway->title, "添加网关");
  EXPECT_TRUE(zigbeeGateway->startFindGWBtn()->isHidden());
  EXPECT_FALSE(driver->findByText("home")) << "the card is hidden";
  // No password was typed, so an empty answer shows that the password checks are skipped on this
  // road, even though a network is joined.
  EXPECT_EQ(tapNext(), "");

  // A gateway product on Wi-Fi ("wifi" in any case): card and checks.
  auto wifiGateway = open(product({{"productId", kzcloud::kZigbeeGatewayProductId},
                                   {"isGw", "1"},
                                   {"network", "Wifi"},
                                   {"productName", "ZigBee网关"}}));
  EXPECT_TRUE(driver->findByText("home"));
  // Five characters fail the lower bound of 8, which shows that the Wi-Fi checks apply to a
  // gateway as well.
  typePassword(*wifiGateway, "short");
  EXPECT_EQ(tapNext(), "wifi密码不能低于八位");
  typePassword(*wifiGateway, "long-enough");
  EXPECT_EQ(tapNext(), "");
  // Read after the long password passed, so this is a rule of the road and not the result of a
  // failed check.
  EXPECT_FALSE(remembered("home")) << "the gateway road keeps no password";
}

TEST_F(AddDeviceScreenTest, AGatewayWithoutAProductIdNeverGoesOn) {
  kzcloud::FunctionSpec spec;
  spec.signedParams = {"productId"};
  spec.handler = [](const kzcloud::CloudRequest&) {
    // The help record arrives complete with its configuration fields but has no productId; the id
    // 2001 of the chosen product does not stand in for it.
    return kzcloud::ok({{"help", {{"netconfigCode", "SoftAP"}, {"xConfigKey", "k"}}}});
  };
  cloud_->setFunction("product/help", spec);
  auto screen = open(product({{"productId", "2001"}, {"isGw", "1"}, {"network", "zigbee"}}));
  EXPECT_EQ(tapNext(), "无效的设备分类");
}

TEST_F(AddDeviceScreenTest, LeavingForDiscoveryEndsTheFindingBeforeDiscoveryStartsItsOwn) {
  joinWifi("home");
  // Apart from id and name these are the fields of plug(), yet this product leads to discovery and
  // the plug to its access point, so the fields given here do not settle the road alone.
  auto light = open(product({{"productId", kzcloud::kWifiLightProductId},
                             {"deviceType", "wifi"},
                             {"isGw", "0"},
                             {"network", "WIFI"},
                             {"productName", "智能灯泡"}}));
  typePassword(*light, "s3cret-pw");
  EXPECT_EQ(tapNext(), "");
  driver->settle();
  ASSERT_EQ(driver->navigationStack().back(), "KZDeviceBindAddWifiDeviceVC");
  // Outstanding work runs first, so that a late end of the old finding would already show in the
  // status read below.
  drain();
  // The add-device screen ended every finding as it was covered; discovery's search runs on.
  EXPECT_EQ(KZDeviceController::sharedController().nowFindDeviceStatus(), 4);
  // The controller is shared, so a search left running would reach into the next test.
  KZDeviceController::sharedController().endFindDevice();
}

TEST_F(AddDeviceScreenTest, TheScreenGoesWhenPoppedAndItsWatchWithIt) {
  joinWifi("home");
  // The inner block drops the test's own strong references; after that the weak pointer expires
  // only if neither the stack nor the watch still holds the screen.
  std::weak_ptr<KZDeviceBindAddGWDeviceVC> weak;
  {
    auto screen = open(plug());
    weak = screen;
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
    navigation->popViewController(false);
  }
  driver->settle();
  drain();
  EXPECT_TRUE(weak.expired());
  joinWifi("office");
  driver->advance(4);  // no watch fires on a screen that is gone
}

TEST_F(AddDeviceScreenTest, AddDeviceGolden) {
  joinWifi("home");
  // Remembered before opening, so the picture is taken with a filled password field.
  KZDeviceBindWifiPasswords::remember("home", "12345678");
  auto screen = open(plug());
  // The picture loads on its own, so rendering earlier could miss it and fail the comparison.
  ASSERT_TRUE(waitForPictures()) << "the help card shows the product's picture";
  driver->settle();
  EXPECT_TRUE(kztest::matchesGolden(*ui::render(*window), "tests/KZDeviceBind/golden/add-device-wifi.png"));
}

}  // namespace
