// The route, the catalogue lists and the gateway choice against the cloud emulator's seeded
// catalogue: what opens where, what is asked of the cloud, and what the rows show.
#include "BindScreenFixture.h"
#include "CatalogueFunctions.h"
#include "Golden.h"
#include "KZDeviceBindAddGWDeviceVC.h"
#include "KZDeviceBindAddGatewayCell.h"
#include "KZDeviceBindChooseTypeCell.h"
#include "KZDeviceBindOwnGWsVC.h"
#include "KZDeviceBindProductListVC.h"
#include "KZDeviceBindProductSubListVC.h"
#include "KZRequest.h"
#include "ui/Render.h"

#include <set>

namespace {

// Opening the route asks the cloud for categories, a tapped category asks for its products, and a
// tapped product leads either to the choice of a gateway or straight to the add-device screen. The
// tests follow that path with the fixture's tap helpers and check the requests at the cloud as
// well as the rows on the window. A list fills only after its reply, so they wait for the model
// first and run pending work next, before they look for rows. Some tests replace a cloud function
// or plant a fault to steer a single step.
class CatalogueScreenTest : public kztest::BindScreenTest {
 protected:
  void giveBobAGateway(const std::string& id, const std::string& name) {
    // The gateway product id and the owner kUid are what put this record into the user's gateway
    // list; the hardware address is the same for each gateway made here.
    cloud_->records().putDevice({id, kzcloud::kZigbeeGatewayProductId, "00AA11BB22CC", kUid, name});
  }
};

TEST_F(CatalogueScreenTest, TheRoutePushesOnAStackPresentsWithoutOneAndDropsWithoutATopScreen) {
  // Without a top screen the new list goes nowhere.
  KZRouter::openURL(kKZDeviceBindIndexURL);
  // Gives a request time to go out, so that the empty list below means none was made.
  drain();
  EXPECT_TRUE(received("product/category").empty());

  auto list = openCatalogue();
  ASSERT_TRUE(list);
  EXPECT_EQ(driver->navigationStack().back(), "KZDeviceBindProductListVC");
  EXPECT_EQ(list->title, "设备添加");

  // A top screen without a stack presents the list; a close button lets the user out again.
  auto bare = std::make_shared<ui::ViewController>();
  // A bare root controller has no navigation stack, which leaves presenting as the way to show the
  // list.
  window->setRootViewController(bare);
  driver->settle();
  KZRouter::openURL(kKZDeviceBindIndexURL);
  driver->settle();
  auto presented = std::dynamic_pointer_cast<KZDeviceBindProductListVC>(driver->presentedController());
  ASSERT_TRUE(presented);
  ASSERT_TRUE(waitFor([&] { return presented->listModelArray().size() == 2; }));
  driver->runPending();
  // The row is there and takes the tap; opening the products would need a stack to push on, so the
  // presented list stays on top.
  ASSERT_TRUE(tapRow("电工照明"));
  driver->settle();
  EXPECT_EQ(driver->presentedController(), presented) << "no stack: a tap opens nothing";
  ASSERT_TRUE(driver->tap("关闭"));
  driver->settle();
  EXPECT_FALSE(driver->presentedController());
}

TEST_F(CatalogueScreenTest, CategoriesLeadToProductsAndEachProductToItsRoad) {
  auto list = openCatalogue();
  ASSERT_TRUE(list);
  // One visit makes one category request; the two rows come from the same reply.
  ASSERT_EQ(received("product/category").size(), 1u);
  EXPECT_EQ(driver->findAll<KZDeviceBindChooseTypeCell>().size(), 2u);
  for (auto& cell : driver->findAll<KZDeviceBindChooseTypeCell>())
    EXPECT_FALSE(cell->iconImage()) << "a category row has no picture";

  auto products = tapInto<KZDeviceBindProductSubListVC>("网关与传感器");
  ASSERT_TRUE(products);
  EXPECT_EQ(products->title, "选择设备");
  // The array has no value until the reply has been taken over, which tells "not yet loaded" from
  // a loaded list.
  ASSERT_TRUE(waitFor([&] { return products->listModelArray().has_value(); }));
  driver->runPending();
  const auto request = received("product/list").at(0);
  // The id belongs to the tapped category row, so the choice was carried over from the first list
  // to the second.
  EXPECT_EQ(request.param("categoryId"), "2");
  EXPECT_EQ(products->listModelArray()->size(), 2u);
  EXPECT_FALSE(driver->noticesShowing().size()) << "the spinner is gone";

  // A ZigBee sub-device goes to the gateway choice, a gateway product to the add-device screen.
  ASSERT_TRUE(tapInto<KZDeviceBindOwnGWsVC>("门窗传感器"));
  // Returns to the product list without animation, so that its other row can be tapped.
  std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController())->popViewController(false);
  driver->settle();
  auto gateway = tapInto<KZDeviceBindAddGWDeviceVC>("ZigBee网关");
  ASSERT_TRUE(gateway);
  EXPECT_EQ(gateway->path(), KZDeviceBindAddGWDeviceVC::Path::Gateway);
  // This road passes by the gateway choice, so there is no gateway to hand over.
  EXPECT_FALSE(gateway->gatewayModel());
}

TEST_F(CatalogueScreenTest, TheTapRuleComparesTextExactly) {
  struct Case {
    nlohmann::json product;
    bool toGatewayChoice;
  };
  // The gateway choice needs deviceType "zigbee" and isGw "0" together. "ZigBee" fails on its
  // letter case, and a missing isGw is not taken for "0".
  const Case cases[] = {
      {{{"productId", "9"}, {"deviceType", "zigbee"}, {"isGw", "0"}}, true},
      {{{"productId", "9"}, {"deviceType", "zigbee"}, {"isGw", "1"}}, false},
      {{{"productId", "9"}, {"deviceType", "ZigBee"}, {"isGw", "0"}}, false},
      {{{"productId", "9"}, {"deviceType", "zigbee"}}, false},
      {{{"productId", "9"}, {"deviceType", "zigbee"}, {"isGw", 0}}, true},  // a number maps to its text
  };
  for (const auto& c : cases) {
    kzcloud::FunctionSpec spec;
    spec.signedParams = {"categoryId"};
    // The product is captured by copy, so the handler kept by the cloud does not depend on the
    // loop variable.
    spec.handler = [product = c.product](const kzcloud::CloudRequest&) {
      // Copied once more because the capture is const inside the handler and the name still has to
      // be added.
      auto p = product;
      p["productName"] = "测试产品";
      return kzcloud::ok({{"products", {p}}});
    };
    // Replaces the function for this round, so the list opened below holds exactly one row with a
    // name that can be tapped.
    cloud_->setFunction("product/list", spec);
    auto category = KZDeviceBindProductModel::fromJSON({{"categoryId", "1"}});
    auto products = std::make_shared<KZDeviceBindProductSubListVC>(category);
    show({products});
    ASSERT_TRUE(waitFor([&] { return products->listModelArray().has_value(); }));
    driver->runPending();
    ASSERT_TRUE(tapRow("测试产品"));
    driver->settle();
    EXPECT_EQ(driver->navigationStack().back(),
              c.toGatewayChoice ? "KZDeviceBindOwnGWsVC" : "KZDeviceBindAddGWDeviceVC")
        << c.product.dump();
    // The pushed screen asks for its help text, and a failed answer shows a notice over the
    // window: let it come and go before the next case taps its row.
    ASSERT_TRUE(KZRequest::waitForPendingWork(10));
    driver->advance(3);
  }
}

TEST_F(CatalogueScreenTest, AFailedCatalogueStaysEmptyWithTheRequestLayersNotice) {
  kzcloud::Fault fault;
  fault.code = 999;
  fault.msg = "服务繁忙";
  // Without a remaining count the fault stays in force, so a repeated request would fail too.
  cloud_->setFault("product/category", fault);
  show({std::make_shared<ui::ViewController>()});
  KZRouter::openURL(kKZDeviceBindIndexURL);
  driver->settle();
  ASSERT_TRUE(waitFor([&] { return !received("product/category").empty(); }));
  // The loading spinner is among the notices as well, so the wait looks for one in text mode, not
  // just for any.
  ASSERT_TRUE(waitFor([&] {
    driver->runPending();
    for (auto& notice : driver->notices())
      if (notice.mode == ui::ProgressHUD::Mode::Text) return true;
    return false;
  }));
  driver->settle();
  auto list = std::dynamic_pointer_cast<KZDeviceBindProductListVC>(driver->topController());
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->listModelArray().empty());
  EXPECT_TRUE(driver->findAll<KZDeviceBindChooseTypeCell>().empty());
}

TEST_F(CatalogueScreenTest, TheGatewayChoiceListsTheUsersGatewaysAndHandsTheTappedOneOn) {
  giveBobAGateway("gw-1", "客厅网关");
  giveBobAGateway("gw-2", "");
  // The same user owns this plug, so its absence from the rows shows a filter by product and not
  // by owner.
  cloud_->records().putDevice({"plug-9", kzcloud::kWifiPlugProductId, "00AA11BB22DD", kUid, "插座"});
  auto sensor = KZDeviceBindProductSubModel::fromJSON({{"productId", kzcloud::kZigbeeSensorProductId},
                                                       {"deviceType", "zigbee"},
                                                       {"isGw", "0"},
                                                       {"productName", "门窗传感器"}});
  // Declared outside the block so it can be read after the strong references to the screens and
  // rows have gone.
  std::weak_ptr<KZDeviceBindOwnGWsVC> weak;
  {
    auto choice = std::make_shared<KZDeviceBindOwnGWsVC>(sensor);
    weak = choice;
    show({std::make_shared<ui::ViewController>(), choice});
    ASSERT_TRUE(waitFor([&] { return choice->gatewayListArr().has_value(); }));
    driver->runPending();
    EXPECT_EQ(choice->title, "选择网关");
    EXPECT_TRUE(driver->notices().empty()) << "no spinner while the gateways load";
    // The request names the sub-device's product, not a gateway's.
    EXPECT_EQ(received("device/list/gw").at(0).param("productId"), kzcloud::kZigbeeSensorProductId);
    auto rows = driver->findAll<KZDeviceBindAddGatewayCell>();
    ASSERT_EQ(rows.size(), 2u) << "gateways only, the plug is no gateway";
    std::set<std::string> names;
    for (auto& row : rows) names.insert(row->gwName().value_or("<none>"));
    EXPECT_EQ(names, (std::set<std::string>{"客厅网关", ""})) << "a gateway without a name shows an empty row";

    ASSERT_TRUE(tapRow("客厅网关"));
    driver->settle();
    auto add = std::dynamic_pointer_cast<KZDeviceBindAddGWDeviceVC>(driver->topController());
    ASSERT_TRUE(add);
    EXPECT_EQ(add->gatewayModel()->deviceId, "gw-1");
    // Having a gateway and a ZigBee sub-device selects this path, in contrast to a gateway product
    // opened from the list.
    EXPECT_EQ(add->path(), KZDeviceBindAddGWDeviceVC::Path::ZigbeeSubDevice);
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
    // Removes the add-device screen and the choice in one step; the locals follow at the end of
    // the block.
    navigation->popToRootViewController(false);
  }
  driver->settle();
  drain();
  EXPECT_TRUE(weak.expired()) << "the popped gateway choice is destroyed";
}

TEST_F(CatalogueScreenTest, CatalogueGolden) {
  auto list = openCatalogue();
  ASSERT_TRUE(list);
  auto products = tapInto<KZDeviceBindProductSubListVC>("电工照明");
  ASSERT_TRUE(products);
  ASSERT_TRUE(waitFor([&] { return products->listModelArray().has_value(); }));
  // Rows are laid out before the pictures are waited for, since it is the rows that show them.
  driver->settle();
  // Each product row shows the emulator's picture of the product, not the placeholder.
  ASSERT_TRUE(waitForPictures());
  auto rows = driver->findAll<KZDeviceBindChooseTypeCell>();
  ASSERT_EQ(rows.size(), 2u);
  // The width tells the pictures apart: 120 pixels is the emulator's, so a placeholder left in
  // place would be noticed.
  for (auto& row : rows) EXPECT_EQ(row->iconImage()->image()->pixelWidth(), 120);
  driver->settle();
  EXPECT_TRUE(kztest::matchesGolden(*ui::render(*window), "tests/KZDeviceBind/golden/catalogue-products.png"));
}

}  // namespace
