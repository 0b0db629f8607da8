/*
 * Follows a failure from the cloud's reply to the notice on screen. The first tests hand JSON
 * replies to the shared exception manager and look at the optional error it returns; one checks
 * the JSON form in which errors travel. The ErrorNotice tests post that form in a notification and
 * read which notices were shown. The manager is one object for the whole process, so a delegate
 * set by one test has to be cleared before the next.
 */
#include <gtest/gtest.h>

#include "KZExceptionManager.h"
#include "ScreenFixture.h"
#include "platform/Clock.h"
#include "ui/ProgressHUD.h"

using nlohmann::json;

namespace {
// An empty result means that the reply counts as a success.
std::optional<platform::Error> check(const json& reply) {
  return KZExceptionManager::sharedExceptionManager().handleErrorWithResultData(reply);
}
}  // namespace

TEST(ReplyEnvelope, ErrorTable) {
  // The first code is what the cloud sends, the second what the error must carry. Most stay as
  // they are, but 101 becomes 100 with its own text, and codes outside the table, such as 404 and
  // -1, become 999. Text is trimmed and read as a number, so " 910 " gives 910.
  struct Case {
    json code;
    int64_t errorCode;
    const char* text;
  } cases[] = {
      {100, 100, "需要登录"},
      {101, 100, "用户被锁定"},
      {102, 102, "需要绑定手机号"},
      {110, 110, "缺少必要参数"},
      {190, 190, "拒绝访问"},
      {199, 199, "签名错误"},
      {200, 200, "设备已经被绑定，请联系管理员解绑"},
      {900, 900, "不支持的请求"},
      {910, 910, "报文解析错误"},
      {404, 999, "未知错误"},
      {-1, 999, "未知错误"},
      {"102", 102, "需要绑定手机号"},  // codes sent as text
      {" 910 ", 910, "报文解析错误"},
      {199.0, 199, "签名错误"},
  };
  for (const auto& c : cases) {
    for (const json& msg : {json(nullptr), json(""), json(5)}) {  // no usable msg: the fixed text
      auto error = check({{"code", c.code}, {"msg", msg}});
      ASSERT_TRUE(error) << c.code;
      EXPECT_EQ(error->domain, ServerReturnErrorDomain);
      EXPECT_EQ(error->code, c.errorCode) << c.code;
      // Comparing the whole object makes sure that the message is the only entry in userInfo.
      EXPECT_EQ(error->userInfo, (json{{kErrorUserInfo_Message, c.text}})) << c.code;
    }
    // A msg from the server replaces the fixed text but leaves the mapped code alone.
    auto withMsg = check({{"code", c.code}, {"msg", "服务器的话"}});
    EXPECT_EQ(withMsg->code, c.errorCode);
    EXPECT_EQ(withMsg->userInfo.at(kErrorUserInfo_Message), "服务器的话");
  }
}

TEST(ReplyEnvelope, SuccessAndMalformedReplies) {
  // Code 0 decides by itself; a msg beside it doesn't turn the reply into an error.
  EXPECT_FALSE(check({{"code", 0}, {"msg", "ok but odd"}, {"data", {1, 2}}}));
  EXPECT_FALSE(check({{"code", "0"}}));
  // The cloud answers some calls with data alone: a code that is absent, or neither a number nor
  // decimal text, counts as 0.
  for (const json& reply : {json{{"data", {{"a", 1}}}}, json{{"msg", "x"}}, json{{"code", nullptr}},
                            json{{"code", true}}, json{{"code", "abc"}}, json{{"code", {{"n", 1}}}}}) {
    EXPECT_FALSE(check(reply)) << reply;
  }
  // Not an object at all, or a code no 64-bit integer holds: an unknown failure.
  for (const json& reply :
       {json::array(), json("text"), json(nullptr), json{{"code", "99999999999999999999"}}, json{{"code", 1e30}}}) {
    auto error = check(reply);
    ASSERT_TRUE(error) << reply;
    EXPECT_EQ(error->code, 999);
  }
}

TEST(ReplyEnvelope, ErrorsTravelThroughJsonIntact) {
  platform::Error error("d", -7, {{"msg", "m"}});
  EXPECT_EQ(KZErrorFromJSON(KZErrorToJSON(error)), error);
  // A code sent as text is refused here, although the reply envelope accepts one.
  EXPECT_FALSE(KZErrorFromJSON(json{{"domain", "d"}, {"code", "1"}, {"userInfo", json::object()}}));
  EXPECT_FALSE(KZErrorFromJSON(json("error")));
}

// Records each error it is offered, whether or not it takes it. Returning true keeps the notice
// from being shown.
class HostDelegate : public KZExceptionManagerDelegate {
 public:
  bool takes = true;
  std::vector<platform::Error> seen;
  bool handleError(const platform::Error& error) override {
    seen.push_back(error);
    return takes;
  }
};

class ErrorNotice : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    screen = std::make_shared<CountingScreen>();
    window->setRootViewController(screen);
    // The first use creates the manager, which then listens for the notification. Without this
    // line a test run by itself would post before anyone was listening.
    KZExceptionManager::sharedExceptionManager();  // observes from now on
  }
  void TearDown() override {
    // The manager outlives the test, so its delegate is cleared before the screen is taken down.
    KZExceptionManager::sharedExceptionManager().setDelegate(nullptr);
    ScreenFixture::TearDown();
  }
  void announce(const platform::Error& error) {
    // The error travels as JSON under "data", so the manager has to turn it back into an error
    // before it can act on it.
    platform::NotificationCenter::defaultCenter().post(kNotification_Exception, nullptr,
                                                       {{"data", KZErrorToJSON(error)}, {"info", json::object()}});
  }
  std::vector<std::string> noticeTexts() {
    std::vector<std::string> texts;
    for (auto& hud : ui::ShownRecord::shared().huds()) texts.push_back(hud->labelText());
    return texts;
  }
  std::shared_ptr<CountingScreen> screen;
};

TEST_F(ErrorNotice, ServerErrorsShowTheirTextOthersAGeneralOneCancelsNothing) {
  // Replaces the clock before the first notice, so the one-second display can be measured without
  // waiting.
  platform::ManualClockGuard clock;
  announce(platform::Error(ServerReturnErrorDomain, 199, {{kErrorUserInfo_Message, "签名错误"}}));
  announce(platform::Error(ParserJsonErrorDomain, -1));
  announce(platform::Error("NSURLErrorDomain", -999));  // a cancelled load
  // The same code as the cancelled load, but from the server: only code and domain together mean a
  // cancelled load, so this one is shown.
  announce(platform::Error(ServerReturnErrorDomain, -999, {{kErrorUserInfo_Message, "x"}}));
  platform::NotificationCenter::defaultCenter().post(kNotification_Exception, nullptr, {{"data", "not an error"}});
  // Five posts give three notices, since the cancelled load and the data that is no error show
  // nothing.
  EXPECT_EQ(noticeTexts(), (std::vector<std::string>{"签名错误", "网络状态不佳", "x"}));

  auto hud = ui::ShownRecord::shared().huds().front();
  EXPECT_EQ(hud->mode(), ui::ProgressHUD::Mode::Text);
  EXPECT_EQ(hud->hostView(), screen->view());
  EXPECT_TRUE(hud->wasAnimated());
  clock->advance(1);
  EXPECT_FALSE(hud->isShowing());
  // Read from the manual clock, so the notice must have been up for exactly one second.
  EXPECT_DOUBLE_EQ(*hud->hiddenAt() - *hud->shownAt(), 1);
}

TEST_F(ErrorNotice, HostDelegateCanTakeTheErrorWhileItLives) {
  auto host = std::make_shared<HostDelegate>();
  KZExceptionManager::sharedExceptionManager().setDelegate(host);
  announce(platform::Error(ServerReturnErrorDomain, 100, {{kErrorUserInfo_Message, "需要登录"}}));
  EXPECT_TRUE(noticeTexts().empty());
  // An empty screen alone could also mean a lost notification; this shows that the host did get
  // the error.
  ASSERT_EQ(host->seen.size(), 1u);
  EXPECT_EQ(host->seen[0].code, 100);

  host->takes = false;  // declines: the notice shows
  announce(platform::Error(ServerReturnErrorDomain, 100, {{kErrorUserInfo_Message, "需要登录"}}));
  EXPECT_EQ(noticeTexts().size(), 1u);

  host->takes = true;
  // Drops the last owner. The delegate would still take the error if the manager kept it alive,
  // and no notice would follow.
  host.reset();  // held weakly: notices come back
  announce(platform::Error(ServerReturnErrorDomain, 102, {{kErrorUserInfo_Message, "需要绑定手机号"}}));
  // The notice from the declined error is still in the record, so the new one is the last.
  EXPECT_EQ(noticeTexts().back(), "需要绑定手机号");
}

TEST_F(ErrorNotice, WithoutAWindowNothingIsShown) {
  // Without the application's delegate there is no window to put a notice on, and the error must
  // pass without a crash.
  ui::Application::shared().setDelegate(nullptr);
  announce(platform::Error(ServerReturnErrorDomain, 100, {{kErrorUserInfo_Message, "需要登录"}}));
  EXPECT_TRUE(noticeTexts().empty());
}
