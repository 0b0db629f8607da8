// The home screen against the cloud emulator: loading, notifications, live snapshots, quick
// control, taps and routes, the scroll-linked top bar.
#include "Golden.h"
#include "HomeScreenFixture.h"
#include "KZDeviceControlLoadingView.h"
#include "KZHomeDeviceCell.h"
#include "KZHomeDistrictPickerVC.h"
#include "KZSwitch.h"
#include "PopoverAction.h"
#include "PopoverView.h"
#include "platform/FakeLocationProvider.h"
#include "platform/NotificationCenter.h"
#include "ui/AlertController.h"
#include "ui/BarButtonItem.h"
#include "ui/PopupController.h"
#include "ui/Render.h"

using kzhometest::HomeScreenTest;
using nlohmann::json;

namespace {

// Section 1 holds the device rows, or the placeholder when there are none; the weather cell is row
// 0 of section 0 and is addressed by its full index path.
ui::IndexPath row(int64_t r) { return ui::IndexPath::forRow(r, 1); }

}  // namespace

// Adds row and switch lookups to the shared home screen fixture. The lookups ask the table again
// on each call, so after a reload a test sees the cell that is in the row now and not one it
// fetched earlier.
class HomeScreen : public HomeScreenTest {
 protected:
  void TearDown() override {
    driver->advance(1);  // past the switches' tap lock, which outlives the test's clock
    HomeScreenTest::TearDown();
  }
  // Null when the row holds another kind of cell, such as the placeholder, so it also serves as a
  // check that a device row is there.
  std::shared_ptr<KZHomeDeviceCell> deviceCell(int64_t r) {
    return std::dynamic_pointer_cast<KZHomeDeviceCell>(home->tableView()->cellForRow(row(r)));
  }
  // No held indicator counts as not showing, so this can be asked before the first command as
  // well.
  static bool loadingShows() {
    auto held = KZDeviceControlLoadingView::heldIndicator();
    return held && held->isShowing();
  }
  // Null for a row without a device cell or with a device that has no switches; tests that go on
  // to read the switch rely on the device having at least one control.
  std::shared_ptr<KZSwitch> firstSwitch(int64_t r) {
    auto cell = deviceCell(r);
    return cell && !cell->switches().empty() ? cell->switches()[0] : nullptr;
  }
};

TEST_F(HomeScreen, FirstLoadWithoutDevicesShowsThePlaceholderAndTheLinkState) {
  open();
  auto index = lastRequestOf("index");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->params.count("lat"), 0u);  // no place known yet
  EXPECT_EQ(index->params.count("adcoe"), 0u);
  EXPECT_EQ(requestsOf("device/subscribe/all"), 1u);

  // An empty device list still gives one row, so a row count of 1 does not prove there is a
  // device; the cell's type decides.
  ASSERT_EQ(home->tableView()->numberOfRowsInSection(1), 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<KZHomeNoDeviceCell>(home->tableView()->cellForRow(row(0))));
  EXPECT_EQ(home->tableView()->rectForRow(row(0)).size.height, ui::S(150));
  EXPECT_EQ(home->tableView()->rectForRow(ui::IndexPath::forRow(0, 0)).size.height, ui::S(186));
  EXPECT_EQ(home->tableView()->rectForHeaderInSection(1).size.height, ui::S(159));

  EXPECT_TRUE(showsText("我的家(未连接)"));
  // The link's own status is set before the controller is told of the change, so both sources
  // agree on 2 whichever one the title is drawn from.
  link->linkStatus = 2;
  KZDeviceControllerAccess::mqttManagerDidChangeStatus(*controller, 2, 0, std::nullopt);
  driver->settle();
  EXPECT_TRUE(showsText("我的家"));
  EXPECT_FALSE(showsText("我的家(未连接)"));
}

TEST_F(HomeScreen, BindingRenameAndLogoutReachTheRows) {
  open();
  // The binding flow's cloud calls, then its notification: a device that reported itself on the
  // network is bound to the user and named.
  cloud_->records().putDevice({"dev-1", "1001", "aa:bb:cc:00:00:01", "", "台灯"});
  // The report time comes from the system's wall clock through time(), not from the manual clock
  // that the kit's side runs on.
  cloud_->records().query(
      "INSERT INTO discoveries (check_code, device_id, product_id, mac, reported_at) VALUES ('123456', 'dev-1', "
      "'1001', 'aa:bb:cc:00:00:01', ?1)",
      {std::to_string(int64_t(time(nullptr)))});
  // The cloud must have accepted the bind before the notification goes out, because the reload it
  // sets off reads the cloud's records.
  ASSERT_TRUE(cloudCall("device/bind", {{"deviceId", "dev-1"}}, {"deviceId"}));
  platform::NotificationCenter::defaultCenter().post(kNotification_DeviceBinded);
  // The count runs over the whole test: opening was load 1, binding makes 2, the rename 3 and the
  // unbind notification 4.
  waitForLoad(2);
  ASSERT_TRUE(home->devices());
  ASSERT_EQ(home->tableView()->numberOfRowsInSection(1), 1);
  EXPECT_TRUE(deviceCell(0));
  EXPECT_TRUE(showsText("台灯"));

  ASSERT_TRUE(
      cloudCall("device/rename", {{"deviceId", "dev-1"}, {"deviceName", "卧室灯"}}, {"deviceId", "deviceName"}));
  platform::NotificationCenter::defaultCenter().post(kNotification_DeviceNameChanged, nullptr,
                                                     {{"deviceId", "dev-1"}, {"deviceName", "卧室灯"}});
  // The notification already carries the new name, yet the screen also loads again; waiting for
  // that load shows that the name from the cloud agrees with it.
  waitForLoad(3);
  EXPECT_TRUE(showsText("卧室灯"));
  EXPECT_FALSE(showsText("台灯"));

  // A device the cloud knows no name of.
  bindDevice("dev-2", "");
  // Posted here to make the screen load again; nothing was unbound, and the reply now holds one
  // device more, whose empty name the row replaces with a fixed text.
  platform::NotificationCenter::defaultCenter().post(kNotification_DeviceUnbinded);
  waitForLoad(4);
  EXPECT_TRUE(showsText("未知设备"));

  platform::NotificationCenter::defaultCenter().post(kNotification_UserLogout);
  driver->settle();
  // Logout leaves the lists unset rather than empty, and the table falls back to the placeholder
  // row.
  EXPECT_FALSE(home->devices());
  EXPECT_FALSE(home->scenes());
  EXPECT_FALSE(home->innerWeather());
  ASSERT_EQ(home->tableView()->numberOfRowsInSection(1), 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<KZHomeNoDeviceCell>(home->tableView()->cellForRow(row(0))));
  // Gives a load started with a delay the time to show up before the requests are counted.
  driver->advance(1);
  EXPECT_EQ(requestsOf("device/subscribe/all"), 4u);  // logout fetches nothing
}

TEST_F(HomeScreen, LiveSnapshotRedrawsOnlyItsOwnRow) {
  bindDevice("dev-1", "台灯", {{"power", 0}});
  open();
  auto power = firstSwitch(0);
  ASSERT_TRUE(power);
  EXPECT_FALSE(power->isOn());

  // Other topics and other senders change nothing.
  inbound({{"senderId", "dev-1"}, {"snapshot", {{"power", 1}}}}, "control");
  // The topic is right this time but the sender is not a listed device, so neither the switch nor
  // the stored state of dev-1 may move.
  inbound({{"senderId", "dev-9"}, {"snapshot", {{"power", 1}}}}, "snapshot");
  EXPECT_FALSE(firstSwitch(0)->isOn());
  EXPECT_FALSE((*home->devices())[0]->isOn("power"));

  inbound({{"senderId", "dev-1"}, {"snapshot", {{"power", 1}}}}, "snapshot");
  EXPECT_TRUE((*home->devices())[0]->isOn("power"));
  // The device keeps its snapshot as JSON text; parsing it back compares the content without
  // depending on spacing or key order.
  EXPECT_EQ(json::parse(*(*home->devices())[0]->snapshot), json({{"power", 1}}));
  EXPECT_TRUE(firstSwitch(0)->isOn());
}

TEST_F(HomeScreen, QuickControlCommandsTheDeviceAndShowsWhatItReports) {
  bindDevice("dev-1", "台灯", {{"power", 0}});
  open();
  ASSERT_TRUE(driver->tap(firstSwitch(0)));
  // Each entry pairs the message with its topic: first is the JSON body, second the topic it was
  // sent on.
  auto sent = link->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, "control");
  // The command is the opposite of the stored state: power is 0, so the tap asks for 1.
  EXPECT_EQ(sent[0].first["command"], json({{"power", 1}}));
  EXPECT_EQ(sent[0].first["receiveId"], "dev-1");
  EXPECT_TRUE(loadingShows());
  EXPECT_FALSE((*home->devices())[0]->isOn("power"));  // the tap itself stores nothing

  // The device's report is what ends the wait: it stores the new state and takes the indicator
  // down.
  inbound({{"senderId", "dev-1"}, {"snapshot", {{"power", 1}}}}, "snapshot");
  driver->settle();
  EXPECT_FALSE(loadingShows());
  EXPECT_TRUE(firstSwitch(0)->isOn());

  // From on, the next tap commands 0.
  driver->advance(1);
  ASSERT_TRUE(driver->tap(firstSwitch(0)));
  EXPECT_EQ(link->sent().back().first["command"], json({{"power", 0}}));
  inbound({{"senderId", "dev-1"}, {"snapshot", {{"power", 1}}}}, "snapshot");  // the device stays on
  driver->settle();
  // The command asked for 0 but the report says 1, and the switch follows the report, not the
  // command.
  EXPECT_TRUE(firstSwitch(0)->isOn());
}

TEST_F(HomeScreen, QuickControlTakesTheRowsDeviceByIdAndRefusesWithoutOne) {
  open();
  const json power = json::array({{{"key", "power"}, {"name", "开关"}}});
  // Builds a device as the index reply carries it, with one power switch and the snapshot as JSON
  // text. A null id leaves the deviceId key out altogether, which is not the same as an empty id.
  auto device = [&](const char* id, const char* name) {
    json d = {{"deviceName", name}, {"controlParameter", power}, {"snapshot", R"({"power":0})"}};
    if (id) d["deviceId"] = id;
    return d;
  };
  // Feeding the reply in directly skips the network and leaves the table as it was, so the test
  // decides when the rows are redrawn.
  home->handleIndexDataWithDict({{"data", {{"devices", {device("dev-a", "甲"), device("dev-b", "乙")}}}}});
  home->tableView()->reloadData();
  driver->settle();
  // A refresh that reorders the devices lands before the tap reaches the row it drew.
  home->handleIndexDataWithDict({{"data", {{"devices", {device("dev-b", "乙"), device("dev-a", "甲")}}}}});
  // Row 1 was drawn for dev-b, while index 1 of the new list is dev-a. The command has to reach
  // dev-b, the device the user saw, so the lookup must go by id and not by position.
  ASSERT_TRUE(driver->tap(firstSwitch(1)));
  ASSERT_EQ(link->sent().size(), 1u);
  EXPECT_EQ(link->sent()[0].first["receiveId"], "dev-b");
  inbound({{"senderId", "dev-b"}, {"snapshot", {{"power", 1}}}}, "snapshot");
  driver->settle();
  EXPECT_FALSE(loadingShows());

  // Without a device id nothing could ever answer: nothing is sent, no indicator, switch back.
  driver->advance(1);
  home->handleIndexDataWithDict({{"data", {{"devices", {device(nullptr, "无名")}}}}});
  home->tableView()->reloadData();
  driver->settle();
  ASSERT_TRUE(driver->tap(firstSwitch(0)));
  driver->settle();
  // Still the one message from the first half of the test; the tap on the row without an id added
  // none.
  EXPECT_EQ(link->sent().size(), 1u);
  EXPECT_FALSE(loadingShows());
  EXPECT_FALSE(firstSwitch(0)->isOn());
}

TEST_F(HomeScreen, QuickControlWithoutAnswerTellsTheTimeOutAndPutsTheSwitchBack) {
  bindDevice("dev-1", "台灯", {{"power", 0}});
  open();
  ASSERT_TRUE(driver->tap(firstSwitch(0)));
  driver->advance(0.5);
  EXPECT_TRUE(firstSwitch(0)->isOn());  // the switch flipped by itself
  // With the half second above, 5.5 s have passed since the tap, which is beyond the time-out.
  driver->advance(5);
  auto notices = driver->noticeTexts();
  EXPECT_NE(std::find(notices.begin(), notices.end(), "消息发送超时"), notices.end());
  EXPECT_FALSE(loadingShows());
  driver->settle();
  // The stored state never left 0, since no report came, and the switch is drawn from it again.
  EXPECT_FALSE(firstSwitch(0)->isOn());
}

TEST_F(HomeScreen, ScrollingColoursAndMovesTheTopBar) {
  // 375 x 667: status bar 20, weather cell 186, threshold 122.
  open();
  auto bar = home->navFuncView();
  ASSERT_TRUE(bar);
  auto& app = ui::Application::shared();
  struct Case {
    double y;
    double alpha;
    double barTop;
    bool light;
  };
  // Alpha grows as y / 122 and stays within 0 and 1: 61 gives 0.5, 122 and 123 give 1. A pull of
  // 30 below the top moves the bar from 20 to 50. The light status bar needs more than 122, so 122
  // itself is still dark.
  for (const Case& c :
       {Case{-30, 0, 50, false}, Case{61, 0.5, 20, false}, Case{122, 1, 20, false}, Case{123, 1, 20, true}}) {
    home->tableView()->setContentOffset({0, c.y});
    driver->runPending();
    // A background colour that is not set is accepted only where the expected alpha is 0; the next
    // line then reads it as 0.
    ASSERT_TRUE(bar->bgView()->backgroundColor() || c.alpha == 0) << c.y;
    const double alpha = bar->bgView()->backgroundColor() ? bar->bgView()->backgroundColor()->alpha : 0;
    EXPECT_NEAR(alpha, c.alpha, 1e-9) << c.y;
    EXPECT_EQ(bar->frame().origin.y, c.barTop) << c.y;
    EXPECT_EQ(app.statusBarStyle() == ui::Application::StatusBarStyle::LightContent, c.light) << c.y;
  }
}

TEST_F(HomeScreen, ReleasedTableComesToRestAtTheTopOrBelowTheWeather) {
  // Twelve devices make the table long enough to be scrolled to the offsets below.
  for (int i = 0; i < 12; ++i) bindDevice("dev-" + std::to_string(i), "灯" + std::to_string(i));
  open();
  struct Case {
    double releasedAt;
    double restsAt;
  };
  // The cases sit on both sides of each limit: 60 goes back to the top, 61 goes on to 186, the
  // height of the weather cell, and 187 is already past the weather and stays.
  for (const Case& c : {Case{60, 0}, Case{61, 186}, Case{187, 187}}) {
    home->tableView()->setContentOffset({0, c.releasedAt});
    // A running refresh changes how a release is handled, as the last part of this test shows, so
    // these cases need it idle.
    ASSERT_FALSE(home->refreshHeader()->isRefreshing());
    ASSERT_EQ(home->tableView()->contentOffset().y, c.releasedAt);
    home->scrollViewDidEndDragging(*home->tableView(), false);
    driver->advance(1);  // the scroll animation runs on the display link
    EXPECT_EQ(home->tableView()->contentOffset().y, c.restsAt) << c.releasedAt;
  }
  // Near the top while refreshing: left where it is. The cloud holds the index back, so the
  // refresh cannot end (and take the table back to its top) while the release is checked.
  kzcloud::Fault slow;
  slow.delay = 60;
  cloud_->setFault("index", slow);
  home->refreshHeader()->beginRefreshing();
  driver->runPending();
  home->tableView()->setContentOffset({0, 30});
  home->scrollViewDidEndDragging(*home->tableView(), false);
  driver->advance(1);
  // Without a refresh under way, an offset of 30 would go back to 0 as 60 did above.
  EXPECT_EQ(home->tableView()->contentOffset().y, 30);
}

TEST_F(HomeScreen, SceneTilesStartConfigureOrRefuse) {
  int jumps = 0;
  // The handlers are in place before the screen opens; the fixture empties the route table before
  // and after each test, so they do not leak into the next one.
  KZRouter::registerURLPatternToObjectHandler("kz://basevc/jumpto/1", [&](const KZRouterParameters&) -> std::any {
    ++jumps;
    return {};
  });
  std::vector<KZRouterParameters> configured;
  // The segments that start with a colon match any value and arrive in the parameters under that
  // name, which is how the checks below read them.
  KZRouter::registerURLPatternToHandler("kz://scene/:flag/:sceneId/:sceneIntro/:sceneName/:type/:source/:status",
                                        [&](const KZRouterParameters& p) { configured.push_back(p); });
  open();  // the emulator's scenes: 回家 and 离家 configured, 睡眠 not
  ASSERT_EQ(home->scenes()->size(), 3u);

  // With three scenes the tags 0 to 2 stand for scenes; tag 3 is the tile after them and opens a
  // route instead of starting anything.
  home->sceneHeaderDidClickSceneWithTag(3);
  EXPECT_EQ(jumps, 1);

  home->sceneHeaderDidClickSceneWithTag(0);
  // The start goes to the cloud over the network, so the notice appears only after the reply and
  // has to be waited for.
  ASSERT_TRUE(runUntil([&] {
    driver->runPending();
    auto t = driver->noticeTexts();
    return std::find(t.begin(), t.end(), "场景启动成功") != t.end();
  }));
  EXPECT_EQ(lastRequestOf("scene/start")->param("sceneId"), "s-home");

  // Tag 2 is the scene that is not configured: it brings up a question, and the route opens once
  // the user agrees.
  home->sceneHeaderDidClickSceneWithTag(2);
  driver->settle();
  auto sheet = driver->presentedAlert();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title, "场景未配置");
  ASSERT_TRUE(driver->tapAlertAction("现在去配置"));
  driver->settle();
  ASSERT_EQ(configured.size(), 1u);
  EXPECT_EQ(configured[0].text("flag"), "Recommend");
  EXPECT_EQ(configured[0].text("sceneId"), "s-sleep");
  EXPECT_EQ(configured[0].text("sceneName"), "睡眠");
  EXPECT_EQ(configured[0].text("type"), "manual");

  // Fewer scenes than tiles.
  kzcloud::removeScenes(cloud_->records(), "*");
  kzcloud::putScene(cloud_->records(), kUid, {{"sceneId", "a"}, {"sceneName", "A"}, {"status", "1"}});
  kzcloud::putScene(cloud_->records(), kUid, {{"sceneId", "b"}, {"sceneName", "B"}, {"status", "1"}});
  // The records were changed behind the screen's back, so it has to load again before its list has
  // two scenes.
  home->refreshData();
  waitForLoad(2);
  ASSERT_EQ(home->scenes()->size(), 2u);
  // Taken before the tap, so that the comparison below proves that no start was requested.
  const size_t starts = requestsOf("scene/start");
  // Two scenes fill the tags 0 and 1, so tag 2 has no scene behind it and must be refused before
  // the list is indexed.
  home->sceneHeaderDidClickSceneWithTag(2);
  driver->runPending();
  auto notices = driver->noticeTexts();
  EXPECT_EQ(notices.back(), "无效的场景");
  EXPECT_EQ(requestsOf("scene/start"), starts);
}

TEST_F(HomeScreen, RowsOpenTheirRoutes) {
  std::vector<std::string> opened;
  // The handlers capture the pattern by value, because the loop variable is gone by the time a
  // route opens; the rest is captured by reference and outlives the screen's calls in this test.
  for (const char* pattern : {"kz://devicebind/index", "kz://rndevicedetailindex/:deviceid", "kz://message/index"})
    KZRouter::registerURLPatternToHandler(pattern, [&, pattern](const KZRouterParameters& p) {
      opened.push_back(std::string(pattern) + (p.contains("deviceid") ? " " + p.text("deviceid").value_or("") : ""));
    });
  open();
  // The same row is selected twice in this test: now it is the placeholder and leads to binding,
  // after the reload it is dev-1 and leads to the device's details.
  home->didSelectRowAt(*home->tableView(), row(0));  // the placeholder row
  bindDevice("dev-1", "台灯");
  home->refreshData();
  waitForLoad(2);
  home->didSelectRowAt(*home->tableView(), row(0));
  home->navFuncViewDidClickMsgBtn(nullptr);
  EXPECT_EQ(opened, (std::vector<std::string>{"kz://devicebind/index", "kz://rndevicedetailindex/:deviceid dev-1",
                                              "kz://message/index"}));
}

TEST_F(HomeScreen, MenusOfTheTopBarAndTheLongPressedRow) {
  std::vector<std::string> opened;
  for (const char* pattern : {"kz://devicebind/index", "kz://codescan/index"})
    KZRouter::registerURLPatternToHandler(pattern,
                                          [&, pattern](const KZRouterParameters&) { opened.push_back(pattern); });
  bindDevice("dev-1", "台灯");
  bindDevice("dev-2", "风扇");
  open();
  // Gives an empty list both when no menu is open and when the open menu has no entries, so a test
  // for an empty menu must also check that a menu is there.
  auto menuTexts = [&] {
    std::vector<std::string> titles;
    if (auto menu = driver->find<PopoverView>())
      for (const auto& action : menu->actions()) titles.push_back(action->title());
    return titles;
  };

  // Add menu: scanning, then the binding flow.
  ASSERT_TRUE(driver->tap(home->navFuncView()->addBtn()));
  driver->settle();
  EXPECT_EQ(menuTexts(), (std::vector<std::string>{"扫一扫", "添加设备"}));
  ASSERT_TRUE(driver->tap("扫一扫"));
  driver->settle();
  EXPECT_FALSE(driver->find<PopoverView>());
  ASSERT_TRUE(driver->tap(home->navFuncView()->addBtn()));
  driver->settle();
  ASSERT_TRUE(driver->tap("添加设备"));
  driver->settle();
  EXPECT_EQ(opened, (std::vector<std::string>{"kz://codescan/index", "kz://devicebind/index"}));

  // The home chooser has no homes to offer: an empty menu.
  ASSERT_TRUE(driver->tap(home->navFuncView()->homeCon()));
  driver->settle();
  ASSERT_TRUE(driver->find<PopoverView>());
  EXPECT_TRUE(menuTexts().empty());
  // There is no entry to tap, so the menu is closed directly; left open it would be found by the
  // lookups further down.
  driver->find<PopoverView>()->hide();
  driver->settle();

  // A long press highlights the row under its menu; pressing it again changes nothing; closing
  // the menu in any way clears the highlight.
  ASSERT_TRUE(driver->longPress(deviceCell(1)));
  driver->settle();
  EXPECT_EQ(menuTexts(), (std::vector<std::string>{"编辑分组", "设备置顶", "重命名"}));
  EXPECT_TRUE((*home->devices())[1]->isHighlighted);
  EXPECT_FALSE((*home->devices())[0]->isHighlighted);
  auto menu = driver->find<PopoverView>();
  // The handler is called directly, as the open menu lies over the row; it must neither stack a
  // second menu nor replace the first, hence the check on the count and on the pointer.
  home->deviceCellDidLongPressed(*deviceCell(1));
  driver->settle();
  EXPECT_EQ(driver->findAll<PopoverView>().size(), 1u);
  EXPECT_EQ(driver->find<PopoverView>(), menu);
  ASSERT_TRUE(driver->tap("重命名"));
  driver->settle();
  EXPECT_FALSE(driver->find<PopoverView>());
  EXPECT_FALSE((*home->devices())[1]->isHighlighted);
  // Either no background colour or a fully transparent one counts as not highlighted.
  EXPECT_FALSE(deviceCell(1)->backgroundColor().has_value() && deviceCell(1)->backgroundColor()->alpha > 0);
  EXPECT_EQ(opened.size(), 2u) << "the device menu's entries do nothing";
}

TEST_F(HomeScreen, StoredDistrictGoesToTheIndexAsAdcoe) {
  // Stored before the screen opens, because the first index request already takes the place from
  // here.
  platform::UserDefaults::standard().set(
      kUserDefaults_Location, {{"city", "朝阳区"}, {"latitude", 39.92}, {"longitude", 116.44}, {"adcode", "110105"}});
  open();
  auto index = lastRequestOf("index");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->param("adcoe"), "110105");
  EXPECT_EQ(index->param("lat"), "39.92");
  EXPECT_EQ(index->param("lot"), "116.44");
  // The stored key is adcode, but the index call sends the value as adcoe; the outdoor weather
  // call does use adcode. A change to one name must not carry over to the other.
  EXPECT_EQ(index->params.count("adcode"), 0u);
  ASSERT_TRUE(home->outWeather());  // the index carries the district's weather
  EXPECT_TRUE(showsText("朝阳区"));
}

TEST_F(HomeScreen, PlaceComesFromTheFixThenFromTheChosenDistrict) {
  auto provider = platform::FakeLocationProvider::make();
  provider->setAuthorizationStatus(platform::AuthorizationStatus::AuthorizedWhenInUse);
  platform::LocationManager::setProvider(provider);
  platform::Settings::shared().set("KZ_GEOCODER_URL", cloud_->baseURL());
  KZHomeDistrictPickerVC::clearCache();
  // A failed ASSERT returns from the test body at once; the destructor still runs then and takes
  // back the provider, the setting and the district cache, which are shared by the whole process.
  struct Restore {
    ~Restore() {
      platform::LocationManager::setProvider(nullptr);
      platform::Settings::shared().clear("KZ_GEOCODER_URL");
      KZHomeDistrictPickerVC::clearCache();
    }
  } restore;

  open();
  EXPECT_EQ(lastRequestOf("index")->params.count("lat"), 0u);
  EXPECT_EQ(requestsOf("weather/today/outdoors"), 0u);
  // The fix is delivered once the screen has asked the provider for updates, so that there is
  // someone to receive it.
  ASSERT_TRUE(runUntil([&] {
    driver->runPending();
    return provider->isUpdating();
  }));
  provider->deliver({platform::Location{23.12468, 113.3612, 1000}});
  // The request being seen is not enough: the reply must also have been taken in, or the checks on
  // the stored place and the label would run too early.
  ASSERT_TRUE(runUntil([&] {
    driver->runPending();
    return requestsOf("weather/today/outdoors") == 1 && home->outWeather();
  }));
  auto outdoors = lastRequestOf("weather/today/outdoors");
  EXPECT_EQ(outdoors->param("lat"), "23.12468");
  EXPECT_EQ(outdoors->param("lot"), "113.3612");
  EXPECT_EQ(outdoors->params.count("adcode"), 0u);
  auto stored = platform::UserDefaults::standard().object(kUserDefaults_Location);
  ASSERT_TRUE(stored);
  // The comparison is exact, so it also shows that a place from a fix is stored without an adcode.
  EXPECT_EQ(*stored, json({{"city", "广州市"}, {"latitude", 23.12468}, {"longitude", 113.3612}}));
  driver->settle();
  EXPECT_TRUE(showsText("广州市"));
  home->refreshData();
  waitForLoad(2);
  EXPECT_EQ(lastRequestOf("index")->param("lat"), "23.12468");
  EXPECT_EQ(lastRequestOf("index")->params.count("adcoe"), 0u);

  // The place label opens the district sheet; "完成" takes the first district of each level.
  const size_t indexCalls = requestsOf("index");
  ASSERT_TRUE(driver->tap("广州市"));
  driver->settle();
  auto popup = driver->presentedPopup();
  ASSERT_TRUE(popup);
  auto picker = std::dynamic_pointer_cast<KZHomeDistrictPickerVC>(popup->rootViewController());
  ASSERT_TRUE(picker);
  // The button takes the selected rows of the picker, so its district lists must have arrived
  // before it is pressed.
  ASSERT_TRUE(runUntil([&] {
    driver->runPending();
    return requestsOf("district/list") >= 3 && picker->hasLoaded();
  }));
  ASSERT_FALSE(popup->navigationBar()->rightItems().empty());
  popup->navigationBar()->rightItems().front()->performAction();
  ASSERT_TRUE(runUntil([&] {
    driver->runPending();
    return requestsOf("weather/today/outdoors") == 2;
  }));
  driver->settle();
  outdoors = lastRequestOf("weather/today/outdoors");
  EXPECT_EQ(outdoors->param("adcode"), "440106");
  // A chosen district brings its own coordinates along with its code, and the index call below
  // must send the same latitude.
  EXPECT_FALSE(outdoors->param("lat").empty());
  stored = platform::UserDefaults::standard().object(kUserDefaults_Location);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value("adcode", ""), "440106");
  EXPECT_EQ(stored->value("city", ""), "天河区");
  EXPECT_EQ(requestsOf("index"), indexCalls) << "a new place waits for the next load";
  home->refreshData();
  waitForLoad(3);
  EXPECT_EQ(lastRequestOf("index")->param("adcoe"), "440106");
  EXPECT_EQ(lastRequestOf("index")->params.count("adcode"), 0u);
  EXPECT_EQ(lastRequestOf("index")->param("lat"), outdoors->param("lat"));
  EXPECT_TRUE(showsText("天河区"));
}

TEST_F(HomeScreen, AScreenThatIsGoneIsNeitherKeptNorCalled) {
  bindDevice("dev-1", "台灯", {{"power", 0}});
  open();
  std::weak_ptr<KZHomeVC> weak = home;
  // The stack, the window and the fixture each hold the screen, directly or through the navigation
  // controller. After they let go, a living screen would mean that an observer or callback keeps
  // it.
  navigation->setViewControllers({}, false);
  window->setRootViewController(nullptr);
  home.reset();
  navigation.reset();
  driver->settle();
  EXPECT_TRUE(weak.expired());
  const size_t loads = requestsOf("index");
  // All three ways into the screen are tried after it is gone: a notification, a snapshot and a
  // change of the link. None may load or touch it.
  platform::NotificationCenter::defaultCenter().post(kNotification_DeviceBinded);
  inbound({{"senderId", "dev-1"}, {"snapshot", {{"power", 1}}}}, "snapshot");
  KZDeviceControllerAccess::mqttManagerDidChangeStatus(*controller, 2, 0, std::nullopt);
  driver->settle();
  EXPECT_EQ(requestsOf("index"), loads);
}

TEST_F(HomeScreen, AFailedReloadKeepsWhatTheScreenShows) {
  bindDevice("dev-1", "台灯");
  open();
  ASSERT_EQ(home->devices()->size(), 1u);
  kzcloud::Fault fault;
  fault.httpStatus = 500;
  cloud_->setFault("index", fault);
  clock->advance(24 * 3600);  // the cached reply has aged out: the cache answer fails as well
  const size_t calls = requestsOf("index");
  home->refreshData();
  // The usual wait looks for the subscription call, which goes out after a load that succeeded, so
  // a failing index needs the wait that watches the refresh header.
  waitForFailedLoad(calls + 1);
  ASSERT_TRUE(home->devices());
  EXPECT_EQ(home->devices()->size(), 1u);
  EXPECT_TRUE(showsText("台灯"));
}

TEST_F(HomeScreen, LooksAsDrawn) {
  platform::UserDefaults::standard().set(
      kUserDefaults_Location,
      {{"city", "天河区"}, {"latitude", 23.12468}, {"longitude", 113.3612}, {"adcode", "440106"}});
  open();
  // The outdoor weather's icon and the products' pictures come from the cloud over HTTPS; every
  // table reload asks for them again, so the pictures are awaited right before drawing.
  auto picturesShown = [&](int64_t deviceRows) {
    return runUntil([&] {
      driver->runPending();
      auto weather =
          std::dynamic_pointer_cast<KZHomeWeatherCell>(home->tableView()->cellForRow(ui::IndexPath::forRow(0, 0)));
      // (the empty placeholder is one pixel)
      if (!weather || !weather->outIcon()->image() || weather->outIcon()->image()->size().width <= 1) return false;
      for (int64_t r = 0; r < deviceRows; ++r)
        if (!deviceCell(r) || !deviceCell(r)->iconImage()->image()) return false;
      return true;
    });
  };
  driver->advance(1);
  ASSERT_TRUE(picturesShown(0));
  EXPECT_TRUE(kztest::matchesGolden(*ui::render(*window, 2), "tests/KZHome/golden/home_empty.png"));

  bindDevice("dev-1", "客厅灯", {{"power", 1}});
  bindDevice("dev-2", "卧室空调", {{"power", 0}});
  // A second product with three controls and an empty picture address, so that one row has more
  // switches than the others.
  kzcloud::putHomeProduct(cloud_->records(), "1002", "",
                          json::array({{{"key", "power"}, {"name", "开关"}},
                                       {{"key", "light"}, {"name", "灯光"}},
                                       {{"key", "fan"}, {"name", "风扇"}}}));
  cloud_->records().putDevice({"dev-3", "1002", "aa:bb:cc:00:00:03", kUid, ""});
  kzcloud::setDeviceState(cloud_->records(), "dev-3", {{"power", 1}, {"light", 0}, {"fan", 1}});
  platform::NotificationCenter::defaultCenter().post(kNotification_DeviceBinded);
  waitForLoad(2);
  // Expands the third row, which then lays its switches out across the row.
  home->deviceCellDidClickDoubleLine(*deviceCell(2));
  driver->advance(1);
  ASSERT_TRUE(picturesShown(3));
  // Three switches of an expanded row on a 375-point screen.
  auto expanded = deviceCell(2);
  ASSERT_EQ(expanded->switches().size(), 3u);
  std::vector<double> lefts;
  for (const auto& s : expanded->switches()) lefts.push_back(driver->frameInWindow(s).origin.x);
  // Three equal columns: the left edges are 112.5 points apart, from 85 to 197.5 to 310.
  EXPECT_EQ(lefts, (std::vector<double>{85, 197.5, 310}));
  EXPECT_TRUE(kztest::matchesGolden(*ui::render(*window, 2), "tests/KZHome/golden/home_devices.png"));
}
