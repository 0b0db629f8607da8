// The location fix against a steered provider and the cloud emulator's reverse geocoder.
#include "KZHomeLocationUtil.h"

#include <gtest/gtest.h>

#include <utility>

#include "CloudFixture.h"
#include "DistrictFunctions.h"
#include "platform/DispatchQueue.h"
#include "platform/FakeLocationProvider.h"
#include "platform/Settings.h"

using platform::AuthorizationStatus;
using platform::FakeLocationProvider;
using platform::Location;
using platform::LocationManager;

namespace {

// One run of the callback, kept as it came. empty() needs all three values absent, so coordinates
// without a place would not pass for the empty answer.
struct Answer {
  std::optional<double> latitude, longitude;
  std::optional<std::string> place;
  bool empty() const { return !latitude && !longitude && !place; }
};

constexpr Location kTianhe{23.12468, 113.3612, 1000};

// Provider, settings and console observer are process-wide, so SetUp installs them for each test
// and TearDown puts them back. Tests steer provider_, and the util's results collect in answers_
// and logs_ in the order they arrive.
class LocationFixTest : public kztest::CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    provider_ = FakeLocationProvider::make();
    LocationManager::setProvider(provider_);
    platform::Settings::shared().set("KZ_GEOCODER_URL", cloud_->baseURL());
    platform::Settings::shared().set("KZ_CA_FILE", cloud_->caFile().string());
    KZHomeLocationUtil::setConsoleObserver([this](const std::string& line) { logs_.push_back(line); });
  }
  // The callback and the console observer both capture this, so neither may outlive the fixture.
  // The callback is replaced first, while the provider and the main queue are still in place for
  // the extra request that does it.
  void TearDown() override {
    request([](auto, auto, auto) {});  // the shared util keeps no callback of this test
    KZHomeLocationUtil::setConsoleObserver(nullptr);
    LocationManager::setProvider(nullptr);
    platform::Settings::shared().resetHostValues();
    CloudTest::TearDown();
  }

  void request() {
    request([this](std::optional<double> lat, std::optional<double> lon, std::optional<std::string> place) {
      answers_.push_back({lat, lon, std::move(place)});
    });
  }
  // Drains before returning, so work the call posts to the main queue has run when a test looks at
  // the provider or at answers_.
  void request(KZHomeLocationUtil::Callback callback) {
    KZHomeLocationUtil::getLocationWithCallback(std::move(callback));
    drain();
  }
  // Runs the main queue until everything posted so far (and what that posts) has run.
  void drain() {
    // Each round posts a marker behind the work already queued and runs until the marker fires.
    // Work posted meanwhile lands behind that marker and needs the next round, so three rounds
    // cover short chains of posts.
    for (int round = 0; round < 3; ++round) {
      bool done = false;
      platform::DispatchQueue::main().async([&] { done = true; });
      ASSERT_TRUE(runUntil([&] { return done; }));
    }
  }
  bool logged(const std::string& line) const { return std::find(logs_.begin(), logs_.end(), line) != logs_.end(); }

  std::shared_ptr<FakeLocationProvider> provider_;
  std::vector<Answer> answers_;
  std::vector<std::string> logs_;
};

TEST_F(LocationFixTest, PermissionGrantedLaterGivesOneFixAndThePlace) {
  // Permission is still undecided here, so the request only asks for it. The updates start from
  // the later status change, not from this call.
  request();
  EXPECT_GE(provider_->authorizationRequests(), 1);
  EXPECT_FALSE(provider_->isUpdating());
  provider_->setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
  drain();
  ASSERT_TRUE(provider_->isUpdating());
  provider_->deliver({kTianhe, Location{30.27, 120.15, 1000}});  // the first of the list counts
  ASSERT_TRUE(runUntil([&] { return !answers_.empty(); }));
  // Drained once more after the first answer, so that a second one would have time to arrive and
  // break the count of one.
  drain();
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_DOUBLE_EQ(*answers_[0].latitude, kTianhe.latitude);
  EXPECT_DOUBLE_EQ(*answers_[0].longitude, kTianhe.longitude);
  EXPECT_EQ(answers_[0].place, "广州市");
  EXPECT_FALSE(provider_->isUpdating()) << "updates stop at the first fix";
  EXPECT_TRUE(logged("23.124680 113.361200"));
  auto received = cloud_->receivedRequests();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().functionId, "reverse");
  EXPECT_EQ(received.back().param("format"), "jsonv2");
}

TEST_F(LocationFixTest, RefusalsAndServicesOffGiveOneEmptyAnswer) {
  struct Case {
    const char* name;
    bool servicesOn;
    AuthorizationStatus status;
  };
  // The first case has permission granted, which shows that switched-off services are enough by
  // themselves to refuse.
  for (auto c :
       {Case{"services off", false, AuthorizationStatus::AuthorizedWhenInUse},
        Case{"denied", true, AuthorizationStatus::Denied}, Case{"restricted", true, AuthorizationStatus::Restricted}}) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so neither the count of one nor the logged line can be met by an
    // earlier case.
    answers_.clear();
    logs_.clear();
    provider_->setServicesEnabled(c.servicesOn);
    provider_->setAuthorizationStatus(c.status);
    // Lets the status change run out before the request is made, so the one answer counted below
    // belongs to this request.
    drain();
    request();
    // The platform reports the state again by itself: the request has answered already.
    provider_->setAuthorizationStatus(c.status);
    drain();
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_TRUE(answers_[0].empty());
    EXPECT_TRUE(logged("无法获取位置"));
    EXPECT_FALSE(provider_->isUpdating());
  }
}

// Here the request is already waiting when the refusal comes, so the status change has to answer
// it. In the refusals above the status was settled beforehand.
TEST_F(LocationFixTest, UserRefusesThePrompt) {
  request();
  provider_->setAuthorizationStatus(AuthorizationStatus::Denied);
  drain();
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_TRUE(answers_[0].empty());
  EXPECT_TRUE(logged("无法获取位置"));
}

TEST_F(LocationFixTest, FailuresByCode) {
  provider_->setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
  drain();
  // Code 0: no position yet. The empty answer, and the updates go on to a real fix.
  request();
  provider_->fail(platform::kLocationErrorLocationUnknown);
  // The same failure twice gives one empty answer, but the request is not finished by it: the fix
  // delivered below runs the same callback again. A callback must therefore cope with an empty
  // answer followed by a real one.
  provider_->fail(platform::kLocationErrorLocationUnknown);
  drain();
  ASSERT_EQ(answers_.size(), 1u) << "a request tells a failure once";
  EXPECT_TRUE(answers_[0].empty());
  EXPECT_TRUE(logged("无法获取位置信息"));
  ASSERT_TRUE(provider_->isUpdating());
  provider_->deliver({kTianhe});
  ASSERT_TRUE(runUntil([&] { return answers_.size() == 2; }));
  EXPECT_EQ(answers_[1].place, "广州市");

  // Code 1: denied. Code 2 (network): nothing, updates go on.
  answers_.clear();
  // The fix above ended the updates, so this request has to start them anew. The network error
  // must then leave them running and the callback silent until the denial arrives.
  request();
  provider_->fail(platform::kLocationErrorNetwork);
  drain();
  EXPECT_TRUE(answers_.empty());
  EXPECT_TRUE(provider_->isUpdating());
  provider_->fail(platform::kLocationErrorDenied);
  drain();
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_TRUE(answers_[0].empty());
  EXPECT_TRUE(logged("访问被拒绝"));
}

TEST_F(LocationFixTest, ASecondRequestInTheSameProcessIsAnswered) {
  provider_->setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
  drain();
  for (int i = 0; i < 2; ++i) {
    request();
    ASSERT_TRUE(provider_->isUpdating()) << "request " << i;
    provider_->deliver({kTianhe});
    // answers_ is not cleared between the rounds, so round i waits for i + 1 answers in total.
    ASSERT_TRUE(runUntil([&] { return answers_.size() == size_t(i + 1); })) << "request " << i;
  }
  // Two starts for two requests: the first fix stops the updates, and the second request cannot
  // rely on a run that has ended.
  EXPECT_EQ(provider_->starts(), 2);
}

TEST_F(LocationFixTest, PlaceNameFallsBackToTheAdministrativeArea) {
  // A district that hangs straight under its province has no city above it.
  kzcloud::addDistrict(cloud_->records(), "419001", "410000", "济源市", "district", "35.0904", "112.6024");
  // The records are joined by code: the district above names 410000 as its parent, and this one
  // carries that code at province level. With no city between them the place becomes 河南省, not the
  // district's own name.
  kzcloud::addDistrict(cloud_->records(), "410000", "", "河南省", "province", "34.7657", "113.7532");
  provider_->setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
  drain();
  request();
  provider_->deliver({Location{35.09, 112.60, 1000}});
  ASSERT_TRUE(runUntil([&] { return !answers_.empty(); }));
  EXPECT_EQ(answers_[0].place, "河南省");
}

TEST_F(LocationFixTest, GeocoderFailuresGiveTheEmptyAnswer) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  // No case undoes what it arranges, so the unknown place has to come first, while the service
  // still works and its address is still set.
  std::vector<Case> cases = {
      {"a place the service does not know", [] {}},
      {"service down",
       [this] {
         kzcloud::Fault fault;
         fault.httpStatus = 500;
         cloud_->setFault("reverse", fault);
       }},
      {"no geocoder setting", [] { platform::Settings::shared().set("KZ_GEOCODER_URL", ""); }},
  };
  provider_->setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
  drain();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers_.clear();
    logs_.clear();
    c.arrange();
    request();
    // The fix itself succeeds in each case. The answer is empty all the same, so a failed lookup
    // drops the coordinates too and does not hand them on without a place.
    provider_->deliver({Location{-40, -70, 1000}});
    ASSERT_TRUE(runUntil([&] { return !answers_.empty(); }));
    EXPECT_TRUE(answers_[0].empty());
    ASSERT_FALSE(logs_.empty());
    // Only the prefix is compared, which leaves the error's own text open for the different
    // failures.
    EXPECT_TRUE(logs_.back().starts_with("An error occurred = ")) << logs_.back();
  }
}

TEST_F(LocationFixTest, FixedPositionFromTheSetting) {
  // Set before the provider is dropped, because the next choice of provider reads it. The position
  // then comes without any deliver() or permission step in the test.
  platform::Settings::shared().set("KZ_LOCATION", "30.2729, 120.1474");
  LocationManager::setProvider(nullptr);  // chosen again from the settings
  request();
  ASSERT_TRUE(runUntil([&] { return !answers_.empty(); }));
  EXPECT_DOUBLE_EQ(*answers_[0].latitude, 30.2729);
  EXPECT_EQ(answers_[0].place, "杭州市");
}

TEST(FixedLocationText, Parsing) {
  EXPECT_TRUE(platform::parseFixedLocation("23.1,113.3"));
  EXPECT_TRUE(platform::parseFixedLocation(" -33.9 , 151.2 "));
  // Refused for shape (a missing part, a wrong separator, a third part), for not being numbers, or
  // for range: 91 is beyond 90 degrees of latitude and 181 beyond 180 of longitude. 1e400 does not
  // fit in a double.
  for (const char* bad : {"", "23.1", "23.1;113.3", "abc,def", "91,0", "0,181", "1,2,3", "1e400,0"})
    EXPECT_FALSE(platform::parseFixedLocation(bad)) << bad;
}

}  // namespace
