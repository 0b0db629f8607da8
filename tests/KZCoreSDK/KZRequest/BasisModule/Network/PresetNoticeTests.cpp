// A failed reply, run through the preset's own hooks as the orchestrator runs them, reaches the
// screen as a notice, or the host's delegate.
#include <gtest/gtest.h>

#include "KZExceptionManager.h"
#include "RequestSetup.h"
#include "ScreenFixture.h"
#include "platform/Clock.h"
#include "ui/NavigationController.h"
#include "ui/ProgressHUD.h"

namespace {
// Returning true claims the error: with this delegate installed, the failed reply below puts no
// notice on the screen.
class TakesEverything : public KZExceptionManagerDelegate {
 public:
  std::vector<platform::Error> taken;
  bool handleError(const platform::Error& error) override {
    taken.push_back(error);
    return true;
  }
};

// What the orchestrator does with a decoded reply: check it, and announce a failure.
std::optional<platform::Error> runReply(const std::shared_ptr<RequestSetup>& setup, const nlohmann::json& reply) {
  // The handler block gives no value for a good reply. The post block is called either way,
  // because it does nothing when there is no error.
  auto error = setup->exceptionHandlerBlock(reply);
  setup->exceptionPostBlock({{"responseStatusCode", 200}}, error);
  return error;
}
}  // namespace

class PresetNotice : public ScreenFixture {
 protected:
  void TearDown() override {
    // The manager is one object for the whole process, so a delegate left in place could take the
    // errors of later tests.
    KZExceptionManager::sharedExceptionManager().setDelegate(nullptr);
    ScreenFixture::TearDown();
  }
};

TEST_F(PresetNotice, FailedReplyShowsATextNoticeOverTheCurrentScreen) {
  // The notice goes away by time, so a manual clock lets the test move past that moment without
  // waiting.
  platform::ManualClockGuard clock;
  auto home = std::make_shared<CountingScreen>(), detail = std::make_shared<CountingScreen>();
  auto nav = ui::NavigationController::make(home);
  window->setRootViewController(nav);
  // With a second screen pushed, the notice has to find the visible one: hosting it on home's view
  // would fail below.
  nav->pushViewController(detail, true);

  auto setup = RequestSetup::model();
  EXPECT_FALSE(runReply(setup, {{"code", 0}, {"data", {{"ok", true}}}}));
  EXPECT_TRUE(ui::ShownRecord::shared().huds().empty());

  // The server's message is empty here, so the notice text comes from the code: 199 gives "签名错误".
  auto error = runReply(setup, {{"code", 199}, {"msg", ""}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 199);
  auto hud = ui::ShownRecord::shared().lastHUD();
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->labelText(), "签名错误");
  EXPECT_EQ(hud->mode(), ui::ProgressHUD::Mode::Text);
  EXPECT_EQ(hud->hostView(), detail->view());
  clock->advance(1);
  EXPECT_FALSE(hud->isShowing());

  // A reply that carries only data is a success: no error, no notice.
  auto shown = ui::ShownRecord::shared().lastHUD();
  // The record still holds the hidden notice of the 199 reply, so "no notice" is tested as "the
  // last one is still the same object".
  EXPECT_FALSE(runReply(setup, {{"data", nullptr}}));
  EXPECT_EQ(ui::ShownRecord::shared().lastHUD(), shown);
}

TEST_F(PresetNotice, HostDelegateTakesTheErrorInstead) {
  window->setRootViewController(std::make_shared<CountingScreen>());
  auto host = std::make_shared<TakesEverything>();
  KZExceptionManager::sharedExceptionManager().setDelegate(host);
  // The code arrives as text, "100", and still counts as a failure. The server's own message is
  // not empty and reaches the delegate unchanged.
  runReply(RequestSetup::model(), {{"code", "100"}, {"msg", "请先登录"}});
  EXPECT_TRUE(ui::ShownRecord::shared().huds().empty());
  ASSERT_EQ(host->taken.size(), 1u);
  EXPECT_EQ(host->taken[0].domain, ServerReturnErrorDomain);
  EXPECT_EQ(host->taken[0].userInfo.at(kErrorUserInfo_Message), "请先登录");
}

TEST_F(PresetNotice, AnnouncementCarriesErrorAndResponseInformation) {
  std::vector<nlohmann::json> seen;
  // Declared after seen, so it is destroyed first, while the vector that the handler captures by
  // reference still exists.
  platform::ObserverToken token(platform::NotificationCenter::defaultCenter().addObserver(
      kNotification_Exception, [&](const platform::Notification& n) { seen.push_back(n.userInfo); }));
  auto setup = RequestSetup::model();
  setup->exceptionPostBlock(nullptr, std::nullopt);  // no error: nothing
  // A null response leaves the "info" entry out of the announcement altogether, while the error
  // itself travels as JSON under "data".
  setup->exceptionPostBlock(nullptr, platform::Error("NSURLErrorDomain", -1001));
  setup->exceptionPostBlock({{"responseStatusCode", 500}}, platform::Error("NSURLErrorDomain", -1011));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].contains("info"));
  EXPECT_EQ(KZErrorFromJSON(seen[0].at("data"))->code, -1001);
  EXPECT_EQ(seen[1].at("info").at("responseStatusCode"), 500);
  // A result that is null as a whole counts as a failure, unlike the {"data": null} reply in the
  // first test.
  EXPECT_TRUE(RequestSetup::shouldThrowExceptionWithResultData(nullptr));
}
