// KZRequest's class operations: the handshake, readiness, login and logout, requests before
// the handshake, de-duplication, targets that go away, and callers' blocks that throw.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>

#include "KZMultipartFormData.h"
#include "KZNetWaitDialog.h"
#include "LoopbackConnections.h"
#include "ProgressWait.h"
#include "RequestFixture.h"
#include "platform/HttpSession.h"
#include "platform/RunLoop.h"
#include "ui/Application.h"
#include "ui/ProgressHUD.h"
#include "ui/Screen.h"
#include "ui/ShownRecord.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

using kztest::Answer;
using json = nlohmann::json;

namespace {

class KZRequestTest : public kztest::RequestTest {};

TEST_F(KZRequestTest, HandshakeFillsTheRecordAndLoginAnnouncesReadiness) {
  std::optional<bool> ok;
  KZRequest::getReadyWithAppId(kAppId, kAppKey, [&](bool v) { ok = v; });
  // Checked before the loop runs: the flag goes up within the call itself, not when the reply
  // arrives.
  EXPECT_TRUE(KZRequest::isInitialing());
  ASSERT_TRUE(runUntil([&] { return ok.has_value(); }));
  EXPECT_TRUE(*ok);
  EXPECT_TRUE(KZRequest::initialSuccess());
  EXPECT_FALSE(KZRequest::isInitialing());
  auto config = RequestSetup::getConfigCopy();
  EXPECT_FALSE(config->clientId().value_or("").empty());
  EXPECT_EQ(config->liveServerUrl(), "127.0.0.1:8883");
  EXPECT_EQ(readiness_, std::vector<bool>{false});  // ready, but nobody logged in

  // Ready again: answered at once, no request, no notification.
  cloud_->clearReceivedRequests();
  // There is no wait between this call and the check below, so the callback has to run before
  // getReadyWithAppId returns.
  std::optional<bool> again;
  KZRequest::getReadyWithAppId(kAppId, kAppKey, [&](bool v) { again = v; });
  EXPECT_EQ(again, true);
  EXPECT_TRUE(cloud_->receivedRequests().empty());

  KZRequest::loginWithToken(std::string(kToken));
  KZRequest::loginWithToken(std::string(""));
  KZRequest::loginWithToken(std::string(kToken));
  KZRequest::logout();
  // The first false comes from the handshake. After it, login gives true, the empty token false,
  // the next login true and logout false, so an empty token has the same effect on readiness as
  // logging out.
  EXPECT_EQ(readiness_, (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(KZRequestTest, SignedRequestOfALoggedInUserIsAnsweredOnTheMainThread) {
  ready(true);
  kzcloud::FunctionSpec spec;  // like user/info, with "lang" signed as well
  spec.needsLogin = true;
  // The cloud checks the signature over "lang", so the caller has to name it in its own list of
  // signed parameters as well.
  spec.signedParams = {"lang"};
  spec.handler = [](const kzcloud::CloudRequest& r) { return kzcloud::ok({{"uid", r.user->uid}}); };
  cloud_->setFunction("user/signed", spec);
  Answer answer;
  bool onMain = false;
  // The block is wrapped only to note the thread it runs on. It must still pass the reply to
  // answer.finish(), or the wait below would not end.
  KZRequest::request(
      "user/signed", {{"lang", "zh"}}, {"lang"},
      [&](const json& r, const std::optional<platform::Error>& e) {
        onMain = platform::RunLoop::isMainThread();
        answer.finish()(r, e);
      },
      answer.cancel());
  ASSERT_TRUE(wait(answer));
  ASSERT_FALSE(answer.error) << answer.error->description();
  EXPECT_EQ(answer.result["code"], 0);
  EXPECT_EQ(answer.result["data"]["uid"], "uid-alice");
  EXPECT_EQ(answer.result["responseStatusCode"], 200);
  EXPECT_TRUE(answer.result["responseHeader"].is_object());
  EXPECT_TRUE(onMain);

  // The same request with a value the signature does not cover is refused by the cloud.
  Answer unsigned_;
  // Here the list of signed parameters is empty although "lang" is sent, so the signature does not
  // match what the cloud expects and error 199 comes back.
  KZRequest::request("user/signed", {{"lang", "en"}}, {}, unsigned_.finish(), unsigned_.cancel());
  ASSERT_TRUE(wait(unsigned_));
  ASSERT_TRUE(unsigned_.error);
  EXPECT_EQ(unsigned_.error->code, 199);
}

TEST_F(KZRequestTest, FirstRequestWaitsForTheHandshakeAndOneDuringItIsCancelled) {
  // Stores the credentials without starting a handshake, so the first request has to start it by
  // itself.
  RequestSetup::setAppId(std::string(kAppId), std::string(kAppKey));
  // Holding this reply keeps the handshake open, so the second request is certain to arrive in the
  // middle of it.
  cloud_->holdReplies("client/config");
  Answer first, second;
  KZRequest::request("test/echo", {{"n", 1}}, {}, first.finish(), first.cancel());
  // The one request received so far is client/config; the first echo is still waiting behind it.
  ASSERT_TRUE(waitReceived(1));
  KZRequest::request("test/echo", {{"n", 2}}, {}, second.finish(), second.cancel());
  EXPECT_EQ(second.cancels, 1);  // at once, not queued
  cloud_->releaseReplies("client/config");
  ASSERT_TRUE(wait(first));
  EXPECT_EQ(first.finishes, 1);
  EXPECT_FALSE(first.error);
  // Two entries only: the first echo followed its handshake, and the cancelled one was not sent
  // later either.
  EXPECT_EQ(receivedFunctions(), (std::vector<std::string>{"client/config", "test/echo"}));
  EXPECT_EQ(second.calls(), 1);
}

TEST_F(KZRequestTest, RequestWithoutAppIdOrKeyIsRefusedUnsent) {
  Answer answer;
  KZRequest::request("test/echo", json::object(), {}, answer.finish(), answer.cancel());
  // No loop has run, so the refusal is given during the call, through the finish block and not the
  // cancel block. The assertion stops the test here if there was no answer, before the error is
  // dereferenced.
  ASSERT_EQ(answer.finishes, 1);
  EXPECT_EQ(answer.error->domain, KZRequestValueError);
  EXPECT_EQ(answer.error->code, -1);
  EXPECT_EQ(answer.error->userInfo["msg"], "未设置AppId或AppKey");
  EXPECT_TRUE(cloud_->receivedRequests().empty());
}

// Each way the handshake can fail leaves the SDK ready to try again.
struct HandshakeFailure {
  // Serves as the suffix of the test's name, so it must be unique and made of letters and digits.
  // The test body also compares it with "EmptyBaseURL" and "TimedOut", so renaming either of those
  // here alone would drop its setup.
  const char* name;
  // Prepares the emulator before the handshake starts. Failures that need a client setting are
  // arranged in the test body, since only the emulator is passed in.
  std::function<void(kzcloud::CloudEmulator&)> arrange;
};

// Found by GoogleTest through its name and argument types; without it a failing case would be
// printed as raw bytes.
void PrintTo(const HandshakeFailure& c, std::ostream* os) { *os << c.name; }

class HandshakeFailureTest : public kztest::RequestTest, public ::testing::WithParamInterface<HandshakeFailure> {};

TEST_P(HandshakeFailureTest, AnswersNoEndsTheHandshakeAndTheNextRequestTriesAgain) {
  const std::string name = GetParam().name;
  if (name == "EmptyBaseURL") RequestSetup::setHOST(std::string(""));
  // Works together with the held client/config reply of this case: the short limit makes the
  // handshake give up while the cloud stays silent.
  if (name == "TimedOut") platform::Settings::shared().set("KZ_REQUEST_TIMEOUT", "0.3");
  GetParam().arrange(*cloud_);
  std::optional<bool> ok;
  KZRequest::getReadyWithAppId(kAppId, kAppKey, [&](bool v) { ok = v; });
  ASSERT_TRUE(runUntil([&] { return ok.has_value(); }));
  EXPECT_FALSE(*ok);
  EXPECT_FALSE(KZRequest::initialSuccess());
  EXPECT_FALSE(KZRequest::isInitialing());
  EXPECT_FALSE(KZRequest::isReady());
  // A failed handshake announces nothing, unlike a successful one without a user, which announces
  // false.
  EXPECT_TRUE(readiness_.empty());

  // Undoes what the cases arranged, whichever one ran. The host and the timeout must be back
  // before the next request, or its handshake would meet the same obstacle.
  cloud_->releaseReplies("client/config");
  cloud_->clearFaults();
  RequestSetup::setHOST(cloud_->baseURL());
  platform::Settings::shared().clear("KZ_REQUEST_TIMEOUT");
  cloud_->clearReceivedRequests();
  Answer next;
  KZRequest::request("test/echo", json::object(), {}, next.finish(), next.cancel());
  ASSERT_TRUE(wait(next));
  ASSERT_FALSE(receivedFunctions().empty());
  // Asks for a new handshake ahead of anything else and, below, for exactly one answer. Whether
  // the echo itself succeeds is left open.
  EXPECT_EQ(receivedFunctions().front(), "client/config");
  EXPECT_EQ(next.calls(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HandshakeFailureTest,
    ::testing::Values(
        HandshakeFailure{
            "Refused",
            [](auto& c) { c.setFault("client/config", kztest::RequestTest::fault([](auto& f) { f.code = 190; })); }},
        HandshakeFailure{"HttpError",
                         [](auto& c) {
                           c.setFault("client/config", kztest::RequestTest::fault([](auto& f) { f.httpStatus = 500; }));
                         }},
        HandshakeFailure{"HtmlPage",
                         [](auto& c) {
                           c.setFault("client/config", kztest::RequestTest::fault([](auto& f) { f.htmlBody = true; }));
                         }},
        HandshakeFailure{"NoUsableData",
                         [](auto& c) {
                           kzcloud::FunctionSpec spec;
                           // The reply reports success, yet its clientId is empty, and that alone
                           // must fail the handshake.
                           spec.handler = [](const kzcloud::CloudRequest&) { return kzcloud::ok({{"clientId", ""}}); };
                           c.setFunction("client/config", spec);
                         }},
        HandshakeFailure{"DeeplyNested",
                         [](auto& c) {
                           // 70,000 levels: a reply that a recursive copy of the handshake's data
                           // would not survive.
                           std::string body = "{\"code\":0,\"msg\":\"\",\"data\":{\"clientId\":\"c\",\"x\":" +
                                              std::string(70000, '[') + std::string(70000, ']') + "}}";
                           // The code is 0 and clientId is filled in, so neither of those checks
                           // can turn the reply down; what sets it apart is its depth.
                           c.setFault("client/config", kztest::RequestTest::fault([&](auto& f) { f.rawBody = body; }));
                         }},
        HandshakeFailure{"EmptyBaseURL", [](auto&) {}},
        HandshakeFailure{"TimedOut", [](auto& c) { c.holdReplies("client/config"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KZRequestTest, FailedForcedReinitialisationRestoresTheOldCredentialsExactly) {
  ready();
  // A snapshot taken before the attempt. It has to be a copy, since a live object would follow the
  // change and compare equal to itself.
  auto before = RequestSetup::getConfigCopy();
  cloud_->setFault("client/config", fault([](auto& f) { f.code = 910; }));
  std::optional<bool> ok;
  KZRequest::forceReinitialWithCallBack([&](bool v) { ok = v; });
  EXPECT_FALSE(KZRequest::isReady());  // signed with the application key meanwhile
  ASSERT_TRUE(runUntil([&] { return ok.has_value(); }));
  EXPECT_FALSE(*ok);
  auto after = RequestSetup::getConfigCopy();
  EXPECT_EQ(after->clientId(), before->clientId());
  EXPECT_EQ(after->clientKey(), before->clientKey());
  EXPECT_EQ(after->uid(), before->uid());
  EXPECT_TRUE(readiness_.empty());

  cloud_->clearFaults();
  // Needed before the second attempt: ok still holds false from the first, and the wait below
  // would end at once.
  ok.reset();
  KZRequest::forceReinitialWithCallBack([&](bool v) { ok = v; });
  ASSERT_TRUE(runUntil([&] { return ok.has_value(); }));
  EXPECT_TRUE(*ok);
  EXPECT_NE(RequestSetup::getConfigCopy()->clientId(), before->clientId());  // a new client was issued
  // Neither the failed nor the successful attempt announces readiness.
  EXPECT_TRUE(readiness_.empty());
}

TEST_F(KZRequestTest, IdenticalRequestTakesOverAndBothCallersAreAnsweredOnce) {
  ready();
  // Keeps the first request running, so that the second finds an identical one to replace. It also
  // means the first can only end by being cancelled, not by a reply.
  cloud_->holdReplies("test/echo");
  Answer first, second;
  KZRequest::request("test/echo", {{"a", 1}}, {}, first.finish(), first.cancel());
  ASSERT_TRUE(waitReceived(1));
  KZRequest::request("test/echo", {{"a", 1}}, {}, second.finish(), second.cancel());
  ASSERT_TRUE(wait(first));
  EXPECT_EQ(first.error->domain, platform::kURLErrorDomain);
  EXPECT_EQ(first.error->code, platform::kURLErrorCancelled);
  EXPECT_FALSE(second.done());  // the answer to the first must not end the second
  // The second is sent to the cloud as a request of its own; it does not wait for the reply to the
  // first.
  ASSERT_TRUE(waitReceived(2));
  cloud_->releaseReplies("test/echo");
  ASSERT_TRUE(wait(second));
  EXPECT_FALSE(second.error);
  EXPECT_EQ(second.result["data"]["params"]["a"], "1");
  EXPECT_EQ(first.calls(), 1);
  EXPECT_EQ(second.calls(), 1);
}

// A burst shares a few connections: one connection per request overran the server's worker
// pool, and the requests it could not take timed out.
TEST_F(KZRequestTest, BurstOfRequestsSharesABoundedNumberOfConnections) {
  ready();
  constexpr int kBurst = 40;
  const auto limit = size_t(platform::HttpSession::kMaximumConnectionsPerHost);
  cloud_->holdReplies("test/echo");
  // Made at full size before any request starts, because the blocks write into these elements
  // later and growing the vector would move them.
  std::vector<Answer> answers(kBurst);
  for (int i = 0; i < kBurst; ++i)
    KZRequest::request("test/echo", {{"i", i}}, {}, answers[size_t(i)].finish(), answers[size_t(i)].cancel());
  // Every connection the burst opens is asked for at once, long before six replies are held.
  // Both waits go on while requests move: a loaded machine only makes them take longer.
  constexpr double kStall = 60;
  auto& loop = platform::RunLoop::main();
  // Waits until as many replies are held as there may be connections. The count of received
  // requests is the sign of movement that keeps the wait going.
  ASSERT_TRUE(kztest::runWhileMoving(
      loop, [&] { return cloud_->heldReplies() >= int(limit); },
      [&] { return uint64_t(cloud_->receivedRequests().size()); }, kStall));
  // Six held replies hold six connections, and no more are opened.
  EXPECT_EQ(kztest::openConnectionsTo(cloud_->port()), limit) << kztest::connectionsTo(cloud_->port());
  // Of the 40 requests, six occupied the connections and the other 34 had to wait. They are
  // answered as connections become free, which the next wait follows by counting finished answers.
  cloud_->releaseReplies("test/echo");
  auto answered = [&] {
    return uint64_t(std::count_if(answers.begin(), answers.end(), [](const Answer& a) { return a.done(); }));
  };
  ASSERT_TRUE(kztest::runWhileMoving(
      loop, [&] { return answered() == uint64_t(kBurst); }, answered, kStall))
      << answered() << " of " << kBurst << " answered";
  // Each request must finish exactly once and without error, so one that timed out while waiting
  // for a connection would show up here.
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.finishes, 1);
    EXPECT_FALSE(answer.error) << answer.error->code << " " << answer.error->description();
  }
}

// Five requests run together in each of three rounds, and the orchestrator must get by with the
// objects it made in the first.
TEST_F(KZRequestTest, AnsweredRequestsLeaveTheirExchangeObjectsToTheNextOnes) {
  ready();
  constexpr int kAtOnce = 5;
  size_t objects = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<Answer> answers(kAtOnce);
    // The round is part of the parameters, so the fifteen requests all differ and taking over an
    // identical one cannot explain a steady count.
    for (int i = 0; i < kAtOnce; ++i)
      KZRequest::request("test/echo", {{"round", round}, {"i", i}}, {}, answers[size_t(i)].finish(),
                         answers[size_t(i)].cancel());
    ASSERT_TRUE(runUntil(
        [&] { return std::all_of(answers.begin(), answers.end(), [](const Answer& a) { return a.done(); }); }));
    auto orchestrator = KZNetwork::orchestratorForTarget(KZRequest::classTarget());
    ASSERT_TRUE(orchestrator);
    // Taken once all answers of round 0 are in. The comparison below therefore says something only
    // in rounds 1 and 2.
    if (round == 0) objects = orchestrator->exchangeObjects();
    // Distinct requests, yet the objects of the answered ones carry the next round.
    EXPECT_EQ(orchestrator->exchangeObjects(), objects) << "round " << round;
  }
  // Rules out a steady count that is too small: five requests under way together need at least
  // five objects.
  EXPECT_GE(objects, size_t(kAtOnce));
}

TEST_F(KZRequestTest, TargetDestroyedMidRequestIsNeverCalledBack) {
  ready();
  struct Screen : KZRequestTarget {};
  // Held by pointer so that the test can destroy the target at a chosen moment, while its request
  // is still open.
  auto screen = std::make_unique<Screen>();
  auto other = std::make_unique<Screen>();
  cloud_->holdReplies("test/echo");
  Answer gone, kept;
  KZRequest::request("test/echo", screen.get(), {{"who", "gone"}}, {}, gone.finish(), gone.cancel());
  KZRequest::request("test/echo", other.get(), {{"who", "kept"}}, {}, kept.finish(), kept.cancel());
  // Both requests have reached the cloud before the target goes, so this is about a reply on its
  // way and not about a request that was never sent.
  ASSERT_TRUE(waitReceived(2));
  EXPECT_NE(KZNetwork::orchestratorForTarget(*screen), KZNetwork::orchestratorForTarget(*other));
  size_t before = KZNetwork::registeredTargets();
  screen.reset();
  // Destroying the target takes it out of the registry at once, with no call to cancel and no turn
  // of the loop.
  EXPECT_EQ(KZNetwork::registeredTargets(), before - 1);
  cloud_->releaseReplies("test/echo");
  ASSERT_TRUE(wait(kept));
  EXPECT_FALSE(kept.error);
  // A later request on the same orchestrator road proves the loop has passed the cancelled one.
  Answer after;
  KZRequest::request("test/echo", json::object(), {}, after.finish(), after.cancel());
  ASSERT_TRUE(wait(after));
  // Neither block may run, not even the cancel block, since whatever it refers to may have gone
  // with the target.
  EXPECT_EQ(gone.calls(), 0);
}

TEST_F(KZRequestTest, BlockThatThrowsIsCaughtAndShownOnce) {
  ready();
  auto delegate = std::make_shared<ui::ApplicationDelegate>();  // a screen for the notice
  auto window = ui::Window::make(ui::Screen::main().bounds());
  delegate->setWindow(window);
  ui::Application::shared().setDelegate(delegate);
  window->setRootViewController(std::make_shared<ui::ViewController>());
  window->makeKeyAndVisible();
  ui::ShownRecord::shared().clear();
  int calls = 0;
  KZRequest::request(
      "test/echo", json::object(), {},
      [&](const json&, const std::optional<platform::Error>&) {
        ++calls;
        // The percent sign is there on purpose: it would be taken for a conversion if the message
        // were used as a format string.
        throw std::runtime_error("100% broken");
      },
      nullptr);
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  Answer after;
  // Shows that requests still work after the exception, and gives the throwing block time to be
  // called again if it were going to be.
  KZRequest::request("test/echo", {{"next", 1}}, {}, after.finish(), after.cancel());
  ASSERT_TRUE(wait(after));
  EXPECT_EQ(calls, 1);
  bool shown = false;
  // Looks through the whole record and not only at visible HUDs, as the notice may already have
  // been hidden.
  for (const auto& hud : ui::ShownRecord::shared().huds())
    if (hud->labelText() == "网络解析出现错误") shown = true;
  EXPECT_TRUE(shown);
  // The application object is shared, so the delegate and its window must not stay behind for
  // later tests.
  ui::Application::shared().setDelegate(nullptr);
}

TEST_F(KZRequestTest, LogoutForgetsTheUsersCachedReplies) {
  ready(true);
  json reply;
  KZRequest::requestGetCache("user/info", json::object(), {}, [&](const json& r) { reply = r; });
  ASSERT_TRUE(runUntil([&] { return !reply.is_null(); }));
  // Storing the reply may still be under way when the block has been called, so the writes are
  // drained before the cache is asked.
  drainCacheWrites();
  auto setup = RequestSetup::model();
  // The same function without parameters, as in the request above, so that this description finds
  // the reply which that request stored.
  setup->functionId = "user/info";
  EXPECT_TRUE(KZNetwork::hasCacheWithSetup(setup));
  KZRequest::logout();
  drainCacheWrites();
  // The same user logs in again before the check. Without this, a miss could merely mean that
  // nobody is logged in, not that the reply is gone.
  KZRequest::loginWithToken(std::string(kToken));
  EXPECT_FALSE(KZNetwork::hasCacheWithSetup(setup));
}

}  // namespace

namespace {

TEST_F(KZRequestTest, WaitDialogCoversTheScreenWhileTheRequestRuns) {
  ready();
  auto delegate = std::make_shared<ui::ApplicationDelegate>();
  auto window = ui::Window::make(ui::Screen::main().bounds());
  delegate->setWindow(window);
  ui::Application::shared().setDelegate(delegate);
  window->setRootViewController(std::make_shared<ui::ViewController>());
  window->makeKeyAndVisible();
  ui::ShownRecord::shared().clear();
  struct Screen : KZRequestTarget {
  } screen;
  // Keeps the request running until the dialog has been seen; a quick reply could end it before
  // the check.
  cloud_->holdReplies("test/echo");
  Answer answer;
  KZRequest::request("test/echo", &screen, true, json::object(), {}, answer.finish(), answer.cancel());
  ASSERT_TRUE(runUntil([&] { return ui::ShownRecord::shared().lastHUD() != nullptr; }));
  auto hud = ui::ShownRecord::shared().lastHUD();
  EXPECT_TRUE(KZNetWaitDialog::sharedKZNetWaitDialog().currentNet());
  cloud_->releaseReplies("test/echo");
  ASSERT_TRUE(wait(answer));
  // The answer releases the dialog's exchange, so nothing remains that a tap could cancel.
  EXPECT_FALSE(KZNetWaitDialog::sharedKZNetWaitDialog().currentNet());
  ui::Application::shared().setDelegate(nullptr);
}

}  // namespace

namespace {

// A signed multipart upload of a logged-in user, end to end: the body block's parts, the signed
// parameters and the upload progress reach the cloud, and its reply comes back decoded.
TEST_F(KZRequestTest, UploadSendsSignedPartsAndReportsProgress) {
  ready(true);
  kzcloud::FunctionSpec spec;
  spec.needsLogin = true;
  // Only "kind" is signed. The note travels as a part of the form and is read back through
  // param(), outside the signature.
  spec.signedParams = {"kind"};
  spec.handler = [](const kzcloud::CloudRequest& r) {
    json files = json::array();
    // Lists the parts that arrived as files. A part without a file name counts as a parameter,
    // which is why one file is expected below although two parts are appended.
    for (const auto& f : r.files)
      files.push_back({{"name", f.name}, {"fileName", f.fileName}, {"type", f.contentType}, {"content", f.content}});
    return kzcloud::ok({{"uid", r.user->uid}, {"kind", r.param("kind")}, {"note", r.param("note")}, {"files", files}});
  };
  cloud_->setFunction("user/avatar", spec);
  const std::string picture(200 * 1024, 'p');
  Answer answer;
  int64_t sent = 0, total = 0;
  KZRequest::uploadTo(
      "user/avatar", {{"kind", "face"}}, {"kind"},
      [&](KZMultipartFormData& form) {
        form.appendPartWithFileData(platform::bytesOf(picture), "file", "me.jpg", "image/jpeg");
        form.appendPartWithFormData(platform::bytesOf("hello"), "note");
      },
      [&](int64_t completed, int64_t all) {
        // Each call overwrites the last, so after the wait these hold the final progress that was
        // reported.
        sent = completed;
        total = all;
      },
      answer.finish(), answer.cancel());
  ASSERT_TRUE(wait(answer));
  ASSERT_FALSE(answer.error) << answer.error->description();
  const json& data = answer.result["data"];
  EXPECT_EQ(data["uid"], "uid-alice");
  EXPECT_EQ(data["kind"], "face");
  EXPECT_EQ(data["note"], "hello");
  ASSERT_EQ(data["files"].size(), 1u);
  EXPECT_EQ(data["files"][0]["fileName"], "me.jpg");
  EXPECT_EQ(data["files"][0]["type"], "image/jpeg");
  EXPECT_EQ(data["files"][0]["content"], picture);
  // The picture has 204,800 bytes, but the total covers the whole body, including the note and the
  // boundaries and headers of the parts.
  EXPECT_GT(total, int64_t(picture.size()));
  // The last report need not equal the total; it must only be above zero and not beyond it.
  EXPECT_GT(sent, 0);
  EXPECT_LE(sent, total);
}

// Describes one echo call whose reply gives back who, so a test can tell whose answer it received.
// The cancellable flag decides whether a cancel of this description stops the request or is
// ignored.
std::shared_ptr<KZRequestSetup> echoSetup(const std::string& baseURL, const std::string& who, bool cancellable) {
  auto setup = KZRequestSetup::model();
  setup->serverURL = baseURL;
  setup->functionId = "test/echo";
  *setup->params = {{"who", who}};
  setup->waitDailog(false, cancellable);
  return setup;
}

// Several descriptions started together: each member answers through its own blocks, and the
// queue's block follows once all have answered.
TEST_F(KZRequestTest, QueueOfSetupsAnswersEachMemberThenTheQueue) {
  ready();
  struct Screen : KZRequestTarget {
  } screen;
  std::vector<std::string> order;
  std::vector<std::shared_ptr<KZRequestSetup>> setups;
  for (const char* who : {"a", "b", "c"}) {
    auto setup = echoSetup(cloud_->baseURL(), who, false);
    // Keeps who by value because the block runs after the loop has moved on. A failure is recorded
    // as "error a", so it spoils the comparison below and is not lost.
    setup->finishBlock = [&order, who](const json& r, const std::optional<platform::Error>& e) {
      order.push_back(e ? std::string("error ") + who : r["data"]["params"]["who"].get<std::string>());
    };
    setups.push_back(setup);
  }
  int queueFinished = 0, queueCancelled = 0;
  KZNetwork::startWithTarget(
      screen, setups, std::nullopt, false, false, [&] { ++queueFinished; }, [&] { ++queueCancelled; }, false);
  // The loop does not run again after this wait, so the three names must already be in the list
  // when the queue's block is called.
  ASSERT_TRUE(runUntil([&] { return queueFinished > 0; }));
  // The members may answer in any order; sorting leaves the check that each did so exactly once.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(queueFinished, 1);
  EXPECT_EQ(queueCancelled, 0);
}

// cancel(target, setup) stops that one request of the target: a cancellable one answers its
// cancel block only; one that cannot be cancelled keeps running and is answered; others go on.
TEST_F(KZRequestTest, CancelOneSetupOfATarget) {
  ready();
  struct Screen : KZRequestTarget {
  } screen;
  // All three must still be open when the cancels come, or there would be nothing left to stop.
  cloud_->holdReplies("test/echo");
  Answer cancellable, stubborn, other;
  auto a = echoSetup(cloud_->baseURL(), "a", true);
  auto b = echoSetup(cloud_->baseURL(), "b", false);
  auto c = echoSetup(cloud_->baseURL(), "c", true);
  KZNetwork::startWithTarget(screen, a, cancellable.setupFinish(), cancellable.cancel());
  KZNetwork::startWithTarget(screen, b, stubborn.setupFinish(), stubborn.cancel());
  KZNetwork::startWithTarget(screen, c, other.setupFinish(), other.cancel());
  ASSERT_TRUE(waitReceived(3));
  KZNetwork::cancel(screen, a);
  KZNetwork::cancel(screen, b);
  // The replies are still held here, so this answer can only come from the cancel. The cancel of b
  // has been asked for by now as well, and b must ignore it.
  EXPECT_TRUE(runUntil([&] { return cancellable.done(); }));
  cloud_->releaseReplies("test/echo");
  ASSERT_TRUE(wait(stubborn));
  ASSERT_TRUE(wait(other));
  EXPECT_EQ(cancellable.cancels, 1);
  EXPECT_EQ(cancellable.finishes, 0);
  // Although its cancel was requested, this one gets the cloud's reply through its finish block,
  // without an error.
  EXPECT_EQ(stubborn.finishes, 1);
  EXPECT_FALSE(stubborn.error);
  EXPECT_EQ(other.finishes, 1);
  // The name in the reply shows that c received its own answer, not one meant for its neighbours.
  EXPECT_EQ(other.result["data"]["params"]["who"], "c");
  // A description the target never started changes nothing, and a target without an
  // orchestrator gets none.
  struct Idle : KZRequestTarget {
  } idle;
  KZNetwork::cancel(idle, a);
  EXPECT_FALSE(KZNetwork::orchestratorForTarget(idle));
}

}  // namespace
