/*
 * Parses small JSON literals into the device, scene, weather and district records and checks how
 * loosely typed input lands in their optional fields. Device state takes a second path: the
 * snapshot text stays undecoded after parsing, becomes snapShotDic on a later call, and is then
 * read through switchValue and isOn. Input of the wrong shape is expected to give an empty
 * optional, or 0 for a switch, and not to throw. The records hold no shared state, so the cases
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "KZHomeDeviceModel.h"
#include "KZHomeDistrictModel.h"
#include "KZHomeInnerWeatherModel.h"
#include "KZHomeOutWeatherModel.h"
#include "KZHomeSceneModel.h"

using nlohmann::json;

TEST(KZHomeRecords, DeviceItemMapsByFieldNameAndIgnoresUnknownKeys) {
  // The snapshot value is JSON escaped inside a JSON string, so parsing the record yields plain
  // text for it and leaves the inner object to a later decode.
  auto device = KZHomeDeviceModel::fromJSON(json::parse(R"({
    "deviceId": "d1", "deviceName": "台灯", "status": 1, "productImage": "http://x/p.png",
    "snapshot": "{\"power\":1}", "colour": "red",
    "controlParameter": [{"key": "power", "name": "开关", "value": [{"val": "1", "desc": "开"}]}, 7]})"));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->deviceId, "d1");
  EXPECT_EQ(device->deviceName, "台灯");
  EXPECT_EQ(device->status, "1");  // a number where text is declared keeps its JSON text
  EXPECT_FALSE(device->deviceMac);
  EXPECT_FALSE(device->snapShotDic);  // decoded only when a row is given the record
  ASSERT_TRUE(device->controlParameter);
  ASSERT_EQ(device->controlParameter->size(), 1u);  // an element that is no object is skipped
  EXPECT_EQ((*device->controlParameter)[0]->key, "power");
  EXPECT_EQ((*(*device->controlParameter)[0]->value)[0]->desc, "开");
  EXPECT_FALSE(device->isDoubleLine);
  EXPECT_FALSE(device->isHighlighted);
}

TEST(KZHomeRecords, MissingOrEmptyListsAndNonObjects) {
  // A missing list and an empty one stay apart: without the key the optional is empty, while []
  // gives a present list of size 0. Callers therefore have to test the optional before they look
  // at the size.
  EXPECT_FALSE(KZHomeDeviceModel::fromJSON(json::parse(R"({"deviceId":"a"})"))->controlParameter);
  auto empty = KZHomeDeviceModel::fromJSON(json::parse(R"({"controlParameter":[]})"))->controlParameter;
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(KZHomeDeviceModel::fromJSON(json::array()));
  EXPECT_FALSE(KZHomeDeviceModel::fromJSON(nullptr));
  EXPECT_FALSE(KZHomeSceneModel::listFromJSON(nullptr));  // a missing key gives no list
  EXPECT_FALSE(KZHomeSceneModel::listFromJSON(json::object()));
  EXPECT_EQ(KZHomeSceneModel::listFromJSON(json::parse(R"([{"sceneId":"s","status":"1"}])"))->at(0)->sceneId, "s");
}

TEST(KZHomeRecords, WeatherAndDistrictRecords) {
  auto inner = KZHomeInnerWeatherModel::fromJSON(json::parse(R"({"temperature": 23.5, "co2": null, "text": "良"})"));
  // temperature keeps the JSON value itself, hence the comparison with json(23.5). A JSON null, as
  // for co2, counts as absent.
  EXPECT_EQ(inner->temperature, json(23.5));
  EXPECT_FALSE(inner->co2);
  EXPECT_EQ(inner->text, "良");
  auto out = KZHomeOutWeatherModel::fromJSON(json::parse(R"({"temp": "12", "airText": "优", "pm25": 8})"));
  EXPECT_EQ(out->temp, "12");
  // The number 8 becomes the text "8", the same rule that turns a device's numeric status into
  // text.
  EXPECT_EQ(out->pm25, "8");
  auto district = KZHomeDistrictModel::fromJSON(
      json::parse(R"({"adcode": "110105", "latitude": "39.92", "name": "朝阳区", "subDistricts": [{"name": "x"}]})"));
  EXPECT_EQ(district->adcode, "110105");
  EXPECT_EQ(district->latitude, "39.92");
  EXPECT_FALSE(district->longitude);
  EXPECT_FALSE(district->subDistricts);  // never filled from JSON
}

TEST(KZHomeRecords, SnapshotTextDecodesOnlyToAnObject) {
  EXPECT_EQ(decodeSnapshot(R"({"power":1,"mode":"2"})"), json::parse(R"({"power":1,"mode":"2"})"));
  // The texts fail in different ways: absent, empty, not JSON, and valid JSON whose top level is
  // an array or a number. The last one nests 500 arrays, so deep input also has to end in an empty
  // result.
  for (const std::optional<std::string>& text :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"power=1"},
        std::optional<std::string>{"[1]"}, std::optional<std::string>{"1"},
        std::optional<std::string>{std::string(500, '[') + std::string(500, ']')}})
    EXPECT_FALSE(decodeSnapshot(text)) << text.value_or("(none)");
}

TEST(KZHomeRecords, SwitchValueReadsTheStateAsAnInteger) {
  struct Case {
    const char* state;
    int64_t value;
  };
  // Text is read by its leading integer: " 1" gives 1 and "2abc" gives 2, while "on" starts with
  // no digits and gives 0. 1.9 is cut to 1 and true counts as 1; null, an array or a missing key
  // gives 0.
  for (const Case& c : {Case{R"({"k":1})", 1},
                        {R"({"k":"1"})", 1},
                        {R"({"k":" 1"})", 1},
                        {R"({"k":2})", 2},
                        {R"({"k":"2"})", 2},
                        {R"({"k":"2abc"})", 2},
                        {R"({"k":1.9})", 1},
                        {R"({"k":true})", 1},
                        {R"({"k":"on"})", 0},
                        {R"({"k":null})", 0},
                        {R"({"k":[1]})", 0},
                        {R"({"other":1})", 0},
                        {R"({"k":-1})", -1}}) {
    KZHomeDeviceModel device;
    device.snapShotDic = json::parse(c.state);
    EXPECT_EQ(device.switchValue("k"), c.value) << c.state;
    // On means exactly 1, not merely non-zero: 2 and -1 are both off.
    EXPECT_EQ(device.isOn("k"), c.value == 1) << c.state;
  }
  KZHomeDeviceModel noState;
  EXPECT_EQ(noState.switchValue("k"), 0);
  EXPECT_EQ(noState.switchValue(std::nullopt), 0);
}

TEST(KZHomeRecords, DecodedStateIsKeptUntilALiveSnapshotReplacesIt) {
  KZHomeDeviceModel device;
  device.snapshot = R"({"power":0})";
  device.decodeSnapshotIfNeeded();
  EXPECT_FALSE(device.isOn("power"));
  device.snapshot = R"({"power":1})";
  device.decodeSnapshotIfNeeded();  // an existing state (even an empty object) is not decoded again
  EXPECT_FALSE(device.isOn("power"));
  // The live state replaces the decoded one and is also written back as snapshot text. That text
  // is parsed before the comparison below, so its spacing does not matter.
  device.applyLiveSnapshot(json{{"power", 1}});
  EXPECT_TRUE(device.isOn("power"));
  EXPECT_EQ(json::parse(*device.snapshot), json({{"power", 1}}));
}
