// The district picker against the cloud emulator's "district/list": lazy levels, the process-wide
// cache, "完成" and its result, and the refreshes after a province or city change.
#include "KZHomeDistrictPickerVC.h"

#include <cmath>

#include "CloudEmulator.h"
#include "DistrictFunctions.h"
#include "Golden.h"
#include "HomeViewFixture.h"
#include "KZRequest.h"
#include "KZRequestTesting.h"
#include "RequestSetup.h"
#include "platform/DispatchQueue.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"
#include "ui/BarButtonItem.h"
#include "ui/PopupController.h"
#include "ui/Render.h"
#include "ui/testing/PickerDriving.h"

namespace {

// Optional members keep "no value" apart from 0, which would be a valid latitude or longitude.
struct Choice {
  std::optional<double> latitude, longitude;
  std::optional<std::string> adcode, name;
};

// Runs the picker through real requests to a local emulator. The district cache, the request setup
// and the settings outlive a single picker, so SetUp brings them to a known state and TearDown
// clears them for the next test.
class DistrictPickerTest : public HomeViewFixture {
 protected:
  static constexpr const char* kAppId = "app-test";
  static constexpr const char* kAppKey = "app-key-test";

  void SetUp() override {
    HomeViewFixture::SetUp();
    kzcloud::CloudEmulator::Options options;
    options.directory = peerDir_.path() / "cloud";
    cloud_ = std::make_unique<kzcloud::CloudEmulator>(options);
    ASSERT_TRUE(cloud_->start());
    cloud_->records().addApp(kAppId, kAppKey);
    auto& settings = platform::Settings::shared();
    settings.set("KZ_CA_FILE", cloud_->caFile().string());
    settings.set("KZ_REACHABILITY", "wifi");
    // Host, ids and token are set first, then the request state is reset, and only then does the
    // handshake below begin. It therefore starts with nothing left from an earlier test.
    RequestSetup::setHOST(cloud_->baseURL());
    RequestSetup::setAppId(std::nullopt, std::nullopt);
    RequestSetup::setClientId(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    RequestSetup::setToken(std::nullopt);
    KZRequestTesting::resetForTesting();
    // Three states: unset means no reply yet, false a refused handshake, true a usable one. The
    // callback writes here by reference, so SetUp has to wait for it before going on.
    std::optional<bool> ok;
    KZRequest::getReadyWithAppId(kAppId, kAppKey, [&](bool v) { ok = v; });
    ASSERT_TRUE(runUntil([&] { return ok.has_value(); }));
    ASSERT_TRUE(*ok);
    // Forgets the handshake's requests, so the first request a test finds is one the picker sent.
    cloud_->clearReceivedRequests();
    KZHomeDistrictPickerVC::clearCache();

    root_ = std::make_shared<ui::ViewController>();
    window->setRootViewController(root_);
    driver_->settle();
  }
  // The picker's and the requests' state is cleared while the emulator still runs; the base
  // fixture with its window goes last.
  void TearDown() override {
    KZHomeDistrictPickerVC::clearCache();
    KZRequestTesting::resetForTesting();
    RequestSetup::setHOST(std::nullopt);
    platform::Settings::shared().resetHostValues();
    cloud_->stop();
    HomeViewFixture::TearDown();
  }

  static bool runUntil(const std::function<bool()>& predicate) {
    return platform::RunLoop::main().runUntil(predicate, 20);
  }
  // padcode is the code of the parent whose children are asked for, and it is empty for the
  // provinces. The codes come in order of arrival, so tests can check which levels were fetched
  // and in what sequence.
  std::vector<std::string> fetchedCodes() const {
    std::vector<std::string> codes;
    for (const auto& r : cloud_->receivedRequests())
      if (r.functionId == "district/list") codes.push_back(r.param("padcode"));
    return codes;
  }
  // Opens the picker and waits until its first load has reloaded the wheel.
  std::shared_ptr<KZHomeDistrictPickerVC> open(size_t expectedFetches) {
    KZHomeDistrictPickerManager::showDistrictPickerOnVC(root_, [this](auto lat, auto lon, auto code, auto name) {
      choices_.push_back({lat, lon, code, name});
    });
    driver_->settle();
    auto popup = driver_->presentedPopup();
    EXPECT_TRUE(popup);
    if (!popup) return nullptr;
    EXPECT_EQ(popup->style, ui::PopupController::Style::BottomSheet);
    auto picker = std::dynamic_pointer_cast<KZHomeDistrictPickerVC>(popup->rootViewController());
    // Both conditions are needed. With a warm cache expectedFetches is 0 and the count is met at
    // once, so hasLoaded() alone decides; with a cold one the count makes sure the levels were
    // really asked for.
    EXPECT_TRUE(runUntil([&] { return fetchedCodes().size() >= expectedFetches && picker->hasLoaded(); }));
    settle();
    return picker;
  }
  // Lets replies in flight arrive and their work run.
  void settle() {
    // Each round waits for a marker posted behind the queued work; the repeats give work posted by
    // that work its turn before the driver's pending steps run.
    for (int i = 0; i < 5; ++i) {
      bool done = false;
      platform::DispatchQueue::main().async([&] { done = true; });
      runUntil([&] { return done; });
    }
    driver_->runPending();
  }
  // Asks the picker for its row views as the wheel would, so the names are those on display and
  // not those in the cache.
  std::vector<std::string> column(KZHomeDistrictPickerVC& picker, int64_t component) {
    std::vector<std::string> names;
    auto& wheel = *picker.addressPicker();
    for (int64_t row = 0; row < wheel.numberOfRowsInComponent(component); ++row) {
      auto view = picker.viewForRow(wheel, row, component, nullptr);
      names.push_back(view->visibleText().value_or(""));
    }
    return names;
  }
  // Waits until the column shows the names (replies come in from the network thread).
  bool columnShows(KZHomeDistrictPickerVC& picker, int64_t component, const std::vector<std::string>& names) {
    // Compares the whole column each time, so a half-updated or outdated column keeps the wait
    // going.
    return runUntil([&] { return column(picker, component) == names; });
  }
  void pick(KZHomeDistrictPickerVC& picker, int64_t row, int64_t component) {
    ASSERT_TRUE(ui::testing::pickRow(*driver_, *picker.addressPicker(), row, component));
  }
  // The sheet's bar holds "完成" on the right.
  std::shared_ptr<ui::BarButtonItem> doneItem() const {
    auto popup = driver_->presentedPopup();
    if (!popup || popup->navigationBar()->rightItems().empty()) return nullptr;
    return popup->navigationBar()->rightItems().front();
  }
  // Runs the bar item's action directly, then settles, so the result callback and the closing of
  // the sheet are over when this returns.
  void tapDone() {
    auto done = doneItem();
    ASSERT_TRUE(done);
    done->performAction();
    driver_->settle();
  }

  kztest::TempDir peerDir_;
  std::unique_ptr<kzcloud::CloudEmulator> cloud_;
  // Hides the base fixture's root_, which is a kztest::TempRoot. Inside this class the name means
  // the view controller that presents the picker.
  std::shared_ptr<ui::ViewController> root_;
  std::vector<Choice> choices_;
};

TEST_F(DistrictPickerTest, FirstOpeningFetchesThreeLevelsAndDoneReturnsTheDistrict) {
  auto picker = open(3);
  ASSERT_TRUE(picker);
  // Each level needs a code from the reply before it: the empty code lists the provinces, 440000
  // the cities of the first one, 广东省, and 440100 the districts of its first city, 广州市.
  EXPECT_EQ(fetchedCodes(), (std::vector<std::string>{"", "440000", "440100"}));
  auto signedNames = cloud_->receivedRequests().front();
  EXPECT_FALSE(signedNames.param("kz-sign").empty());
  EXPECT_EQ(column(*picker, 0), (std::vector<std::string>{"广东省", "浙江省"}));
  EXPECT_EQ(column(*picker, 1), (std::vector<std::string>{"广州市", "深圳市"}));
  EXPECT_EQ(column(*picker, 2), (std::vector<std::string>{"天河区", "越秀区"}));
  ASSERT_TRUE(doneItem());
  EXPECT_EQ(doneItem()->title, "完成");
  EXPECT_TRUE(kztest::matchesGolden(*ui::render(*window, 2), "tests/KZHome/view/golden/district-picker.png"));

  tapDone();
  ASSERT_EQ(choices_.size(), 1u);
  EXPECT_EQ(choices_[0].name, "天河区");
  EXPECT_EQ(choices_[0].adcode, "440106");
  // Single precision, as the picker hands coordinates on.
  EXPECT_EQ(choices_[0].latitude, double(23.124680f));
  // The float literal is widened to double because the comparison is exact, and 113.3612 in single
  // precision is not the same number as in double.
  EXPECT_EQ(choices_[0].longitude, double(113.3612f));
  EXPECT_FALSE(driver_->presentedPopup()) << "the sheet closes";

  // A second opening fetches nothing and starts again at the first rows.
  cloud_->clearReceivedRequests();
  // A new picker object, yet no fetch is expected: the cache belongs to the class and not to the
  // picker that filled it.
  picker = open(0);
  ASSERT_TRUE(picker);
  EXPECT_TRUE(fetchedCodes().empty());
  EXPECT_EQ(column(*picker, 2), (std::vector<std::string>{"天河区", "越秀区"}));
  ASSERT_TRUE(driver_->closePopup());
  EXPECT_EQ(choices_.size(), 1u) << "closing without 完成 reports nothing";
}

TEST_F(DistrictPickerTest, ProvinceAndCityChangesFetchWhatIsMissing) {
  auto picker = open(3);
  ASSERT_TRUE(picker);
  cloud_->clearReceivedRequests();
  pick(*picker, 1, 0);  // 浙江省: its cities, then the districts of its first city
  EXPECT_TRUE(columnShows(*picker, 1, {"杭州市", "宁波市"}));
  EXPECT_TRUE(columnShows(*picker, 2, {"西湖区", "上城区"}));
  // The provinces are not asked for again; only the cities of 浙江省 and the districts of its first
  // city were missing.
  EXPECT_EQ(fetchedCodes(), (std::vector<std::string>{"330000", "330100"}));

  cloud_->clearReceivedRequests();
  pick(*picker, 1, 1);  // 宁波市
  EXPECT_TRUE(columnShows(*picker, 2, {"海曙区"}));
  // The city list is already there, so changing the city costs one request, for the districts of
  // 宁波市.
  EXPECT_EQ(fetchedCodes(), (std::vector<std::string>{"330200"}));
  tapDone();
  ASSERT_EQ(choices_.size(), 1u);
  EXPECT_EQ(choices_[0].name, "海曙区");
}

TEST_F(DistrictPickerTest, OnlyTheLatestRefreshReloadsAndLateRepliesAreStillCached) {
  // Added after the emulator's own provinces, so 江苏省 becomes row 2, behind 广东省 and 浙江省.
  kzcloud::addDistrict(cloud_->records(), "320000", "", "江苏省", "province", "32.0603", "118.7969");
  kzcloud::addDistrict(cloud_->records(), "320100", "320000", "南京市", "city", "32.0584", "118.7965");
  auto picker = open(3);
  ASSERT_TRUE(picker);
  cloud_->clearReceivedRequests();
  // A held request still counts as received. The waits below can therefore see both city requests
  // arrive while neither has been answered, which makes the two refreshes overlap.
  cloud_->holdReplies("district/list");
  pick(*picker, 1, 0);  // 浙江省, its reply held
  ASSERT_TRUE(runUntil([&] { return fetchedCodes().size() >= 1; }));
  pick(*picker, 2, 0);  // 江苏省 before 浙江's cities arrive
  ASSERT_TRUE(runUntil([&] { return fetchedCodes().size() >= 2; }));
  cloud_->releaseReplies("district/list");
  // The two held city lists are two of the four; the others are sent once those are answered.
  ASSERT_TRUE(runUntil([&] { return fetchedCodes().size() >= 4; }));
  EXPECT_TRUE(columnShows(*picker, 1, {"南京市"}));
  // Index 1 is 浙江省, the province that was overtaken. Its cities get their own wait, because the
  // wheel can show 南京市 before that reply has been stored.
  ASSERT_TRUE(runUntil([&] { return bool((*KZHomeDistrictPickerVC::districts())[1]->subDistricts); }));
  const auto& provinces = *KZHomeDistrictPickerVC::districts();
  ASSERT_EQ(provinces.size(), 3u);
  EXPECT_TRUE(provinces[1]->subDistricts) << "the earlier refresh's cities are kept";
  // 南京市 has no districts: "完成" returns the city.
  tapDone();
  ASSERT_EQ(choices_.size(), 1u);
  EXPECT_EQ(choices_[0].name, "南京市");
}

TEST_F(DistrictPickerTest, MissingCoordinatesAndAnEmptyWheel) {
  // A district without coordinates: no (0, 0) for it.
  kzcloud::addDistrict(cloud_->records(), "440104", "440100", "越秀区", "district", "", "abc");
  auto picker = open(3);
  ASSERT_TRUE(picker);
  // Row 1 of the third column is 越秀区, whose latitude is empty text and whose longitude is "abc".
  // Neither can be read as a number, so both must come back absent.
  pick(*picker, 1, 2);
  tapDone();
  ASSERT_EQ(choices_.size(), 1u);
  EXPECT_EQ(choices_[0].adcode, "440104");
  EXPECT_FALSE(choices_[0].latitude);
  EXPECT_FALSE(choices_[0].longitude);

  // Provinces that cannot be fetched: an empty wheel, and "完成" reports four empty values.
  KZHomeDistrictPickerVC::clearCache();
  // The fault is met only because the cache has just been cleared; with the provinces still kept,
  // the next opening would not ask for them.
  kzcloud::Fault fault;
  fault.code = 999;
  fault.msg = "服务异常";
  cloud_->setFault("district/list", fault);
  cloud_->clearReceivedRequests();
  // One fetch is all there can be: without provinces there is no first code with which to ask for
  // the next level.
  picker = open(1);
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->addressPicker()->numberOfRowsInComponent(0), 0);
  tapDone();
  // Two, because the choice made earlier in this test is still in the list. The empty wheel adds a
  // result of its own, so a caller has to expect one without a name or code.
  ASSERT_EQ(choices_.size(), 2u);
  EXPECT_TRUE(!choices_[1].latitude && !choices_[1].longitude && !choices_[1].adcode && !choices_[1].name);
}

}  // namespace
