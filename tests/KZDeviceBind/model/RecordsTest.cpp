// The binding records as the cloud's replies fill them: by property name, missing keys left
// empty, values of another type converted, lists with their element classes.
#include <gtest/gtest.h>

#include "KZDeviceBindDeviceModel.h"
#include "KZDeviceBindGatewayModel.h"
#include "KZDeviceBindInfoModel.h"
#include "KZDeviceBindProductDetailModel.h"
#include "KZDeviceBindProductModel.h"
#include "KZDeviceBindProductSubModel.h"
#include "platform/JsonMapping.h"

using nlohmann::json;

// Feeds literal JSON to the binding records and checks which fields come out filled, converted or
// empty, without any network or fixture. Single records go through fromJSON, lists through the
// shared mapping, which builds one record per object and drops other items: three entries with a
// bare string in the middle give two records. A missing or wrongly typed list gives no list, and a
// null value gives no record, so callers have to test the result before using it.
TEST(BindingRecords, CatalogueListsMapTheirItemsAndSkipWhatIsNoRecord) {
  auto categories = platform::mapping::list<KZDeviceBindProductModel>(
      json::parse(R"({"list":[{"categoryId":7,"categoryName":"插座","categoryCode":"plug","extra":1},
                              "not a record", {"categoryName":"灯"}]})"),
      "list");
  ASSERT_TRUE(categories);
  ASSERT_EQ(categories->size(), 2u);
  EXPECT_EQ((*categories)[0]->categoryId, "7");  // a number where text is declared becomes text
  EXPECT_EQ((*categories)[0]->categoryName, "插座");
  EXPECT_EQ((*categories)[0]->categoryCode, "plug");
  EXPECT_FALSE((*categories)[1]->categoryId);

  EXPECT_FALSE(platform::mapping::list<KZDeviceBindProductModel>(json::parse(R"({"products":[]})"), "list"));
  EXPECT_FALSE(platform::mapping::list<KZDeviceBindProductModel>(json::parse(R"({"list":{}})"), "list"));
  EXPECT_FALSE(KZDeviceBindProductModel::fromJSON(json()));
}

// A sub-device needs both exact texts, "zigbee" and "0", so "ZigBee" or a missing isGw fails. A
// gateway is recognised by isGw "1" whether the type is zigbee or wifi.
TEST(BindingRecords, ProductKindsFollowTheExactTexts) {
  struct Case {
    const char* item;
    bool subDevice, gateway;
  } cases[] = {
      {R"({"deviceType":"zigbee","isGw":"0"})", true, false},
      {R"({"deviceType":"zigbee","isGw":0})", true, false},  // a number is compared as its text
      {R"({"deviceType":"zigbee","isGw":"1"})", false, true},
      {R"({"deviceType":"ZigBee","isGw":"0"})", false, false},
      {R"({"deviceType":"zigbee"})", false, false},
      {R"({"deviceType":"wifi","isGw":"1"})", false, true},
  };
  for (const auto& c : cases) {
    auto product = KZDeviceBindProductSubModel::fromJSON(json::parse(c.item));
    ASSERT_TRUE(product);
    EXPECT_EQ(product->isZigbeeSubDevice(), c.subDevice) << c.item;
    EXPECT_EQ(product->isGateway(), c.gateway) << c.item;
  }
  auto named = KZDeviceBindProductSubModel::fromJSON(json::parse(R"({"productId":"p1","productImage":"u"})"));
  EXPECT_FALSE(named->productName);  // a product without a name shows an empty name
}

// Being bound by me requires both flags: with isBind 2 and isAdmin 1 the device counts as free, so
// the admin flag alone has no effect. The text "1" and true both convert to 1, while "yes" does
// not.
TEST(BindingRecords, BindingInformationCountsOnlyOneAsBound) {
  struct Case {
    const char* data;
    bool bound, mine;
  } cases[] = {
      {R"({"isBind":1,"isAdmin":1,"phone":"138"})", true, true},
      {R"({"isBind":"1","isAdmin":"0"})", true, false},
      {R"({"isBind":1})", true, false},
      {R"({"isAdmin":1})", false, false},  // a missing isBind counts as free
      {R"({"isBind":2,"isAdmin":1})", false, false},
      {R"({"isBind":"yes"})", false, false},
      {R"({"isBind":true})", true, false},
  };
  for (const auto& c : cases) {
    auto info = KZDeviceBindInfoModel::fromJSON(json::parse(c.data));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bound(), c.bound) << c.data;
    EXPECT_EQ(info->boundByMe(), c.mine) << c.data;
  }
  // The phone number exceeds the 32-bit limit of 2147483647, so its conversion to text must not
  // pass through a narrower integer. Status goes the other way, from the text "3" to the number 3,
  // and the snapshot stays a JSON object.
  auto info = KZDeviceBindInfoModel::fromJSON(
      json::parse(R"({"phone":13800000000,"deviceName":"插座","snapshot":{"switch":1},"status":"3"})"));
  EXPECT_EQ(info->phone, "13800000000");
  EXPECT_EQ(info->deviceName, "插座");
  EXPECT_EQ(info->snapshot, json::parse(R"({"switch":1})"));
  EXPECT_EQ(info->status, 3);
}

TEST(BindingRecords, HelpAndGatewayRecordsHoldText) {
  auto help = KZDeviceBindProductDetailModel::fromJSON(json::parse(
      R"({"image":"https://x/p.png","intro":"长按5秒","productId":"1001","xConfigKey":"k","netconfigCode":"softap1"})"));
  EXPECT_EQ(help->image, "https://x/p.png");
  EXPECT_EQ(help->xConfigKey, "k");
  EXPECT_EQ(help->netconfigCode, "softap1");
  EXPECT_FALSE(help->help);
  // Here status is declared as text, so 1 becomes "1", unlike the numeric status of the binding
  // information.
  auto gateway = KZDeviceBindGatewayModel::fromJSON(json::parse(R"({"deviceId":"gw-1","status":1})"));
  EXPECT_EQ(gateway->deviceId, "gw-1");
  EXPECT_EQ(gateway->status, "1");
  EXPECT_FALSE(gateway->deviceName);
}

TEST(BindingRecords, DeviceRecordFillsItsListsWithTheirElementClasses) {
  // The snapshot arrives as a string holding JSON and is kept as that string; mapping doesn't
  // parse it into snapShotDic.
  auto device = KZDeviceBindDeviceModel::fromJSON(json::parse(R"({
      "deviceId":"d1","deviceName":"客厅插座","status":1,"snapshot":"{\"switch\":1}",
      "controlParameter":[{"key":"switch","name":"开关","value":[{"val":"1","desc":"开"}]}],
      "isDoubleLine":true})"));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->deviceName, "客厅插座");
  EXPECT_EQ(device->status, "1");
  EXPECT_EQ(device->snapshot, R"({"switch":1})");
  EXPECT_FALSE(device->snapShotDic);
  ASSERT_TRUE(device->controlParameter);
  ASSERT_EQ(device->controlParameter->size(), 1u);
  // Element classes apply at both levels: each parameter is a record, and its value list holds
  // records of its own, which is how desc can be read.
  const auto& parameter = *device->controlParameter->front();
  EXPECT_EQ(parameter.key, "switch");
  ASSERT_TRUE(parameter.value);
  EXPECT_EQ(parameter.value->front()->desc, "开");
  // An absent list stays unset, so code that walks the parameters has to check for it first.
  EXPECT_FALSE(KZDeviceBindDeviceModel::fromJSON(json::parse(R"({"x":1})"))->controlParameter);
}
