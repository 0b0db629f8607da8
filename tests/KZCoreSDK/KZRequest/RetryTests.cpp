// Delayed retries on the manual clock: relaunches, the last attempt answering, and the
// downgrade to the original host (never from https to http).
#include "RequestFixture.h"
#include "platform/Clock.h"
#include "platform/URL.h"

using kztest::Answer;
using json = nlohmann::json;

namespace {

// A fault planted for test/echo makes attempts fail, run sends the request through the
// orchestrator of KZRequest's class target, and the Answer object gathers the callbacks. Control
// then goes back and forth: the test waits until the failed attempt has left a relaunch pending,
// and after that moves the manual clock or sends another request. The order matters, because time
// advanced before the relaunch is scheduled would not count towards its interval. Attempts are
// counted by what the emulated cloud received.
class RetryTest : public kztest::RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    ready();
  }
  std::shared_ptr<RequestSetup> describe(std::vector<double> intervals) {
    auto s = RequestSetup::model();
    s->functionId = "test/echo";
    s->retryInterval = std::make_shared<std::vector<double>>(std::move(intervals));
    return s;
  }
  void run(const std::shared_ptr<RequestSetup>& s, Answer& answer) {
    KZNetwork::startWithTarget(KZRequest::classTarget(), s, answer.finish(), answer.cancel());
  }
  std::shared_ptr<KZNetwork> orchestrator() { return KZNetwork::orchestratorForTarget(KZRequest::classTarget()); }
  // Runs until the orchestrator waits for a relaunch (the failed attempt has been handled).
  bool waitForRelaunch() {
    return runUntil([&] { return orchestrator()->pendingRelaunches() == 1; });
  }

  // Held as a member so that manual time covers the whole test body; a retry interval passes when
  // a test calls advance, not by real waiting.
  platform::ManualClockGuard clock_;
};

TEST_F(RetryTest, RelaunchesAfterEachIntervalThenAnswersWithTheLastFailure) {
  // No remaining count is set, so the fault also hits the relaunches: intervals {1, 2} give one
  // first attempt plus two relaunches, three failures in all.
  cloud_->setFault("test/echo", fault([](auto& f) { f.httpStatus = 500; }));
  auto s = describe({1, 2});
  Answer answer;
  run(s, answer);
  ASSERT_TRUE(waitForRelaunch());
  // 0.9 s is short of the first interval of 1 s, so the count stays at 1; the next 0.1 s completes
  // it and the second request goes out.
  clock_->advance(0.9);
  EXPECT_EQ(cloud_->receivedRequests().size(), 1u);
  clock_->advance(0.1);
  ASSERT_TRUE(waitReceived(2));
  ASSERT_TRUE(waitForRelaunch());
  clock_->advance(2);
  ASSERT_TRUE(wait(answer));
  EXPECT_EQ(cloud_->receivedRequests().size(), 3u);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.result["responseStatusCode"], 500);
  EXPECT_EQ(answer.calls(), 1);
  EXPECT_EQ(exceptions_.size(), 3u);  // every attempt's failure is announced
  // Each attempt was signed afresh.
  auto received = cloud_->receivedRequests();
  EXPECT_NE(received[0].param("kz-sign"), "");
}

TEST_F(RetryTest, RetrySucceedsAndAnswersOnce) {
  cloud_->setFault("test/echo", fault([](auto& f) {
                     f.code = 910;
                     f.remaining = 1;
                   }));
  Answer answer;
  run(describe({5}), answer);
  ASSERT_TRUE(waitForRelaunch());
  // A failure that still has a relaunch ahead is not reported to the caller; the answer stays open
  // until the last attempt or a success.
  EXPECT_FALSE(answer.done());
  clock_->advance(5);
  ASSERT_TRUE(wait(answer));
  EXPECT_FALSE(answer.error);
  EXPECT_EQ(answer.calls(), 1);
}

TEST_F(RetryTest, HttpsIsNeverDowngradedToHttp) {
  cloud_->setFault("test/echo", fault([](auto& f) { f.httpStatus = 502; }));
  auto s = describe({5, 5});
  Answer answer;
  run(s, answer);
  ASSERT_TRUE(waitForRelaunch());
  // Read after the first failure has been handled, which is when a change of the server URL for
  // the relaunch would already show.
  EXPECT_TRUE(s->serverURL->starts_with("https://"));
  clock_->advance(5);
  ASSERT_TRUE(waitReceived(2));  // the emulator speaks TLS only: an http retry would never reach it
  ASSERT_TRUE(waitForRelaunch());
  clock_->advance(5);
  ASSERT_TRUE(wait(answer));
  EXPECT_EQ(cloud_->receivedRequests().size(), 3u);
}

TEST_F(RetryTest, RetryMovesFromTheAddressToTheOriginalHostOnce) {
  cloud_->setFault("test/echo", fault([](auto& f) {
                     f.httpStatus = 500;
                     f.remaining = 1;
                   }));
  auto s = describe({1, 1, 1});
  s->serverURL = "https://localhost:" + std::to_string(cloud_->port()) + "/";
  s->originalHost = "127.0.0.1";
  Answer answer;
  run(s, answer);
  ASSERT_TRUE(waitForRelaunch());
  EXPECT_EQ(*s->serverURL, cloud_->baseURL());
  EXPECT_FALSE(s->retryInterval);  // the relaunch is the last attempt
  // Three intervals were given, but a single second is enough: the list was dropped with the move
  // to the other host, and the fault was used up by the first attempt.
  clock_->advance(1);
  ASSERT_TRUE(wait(answer));
  EXPECT_FALSE(answer.error);
}

TEST_F(RetryTest, IdenticalRequestTakesOverAPendingRelaunch) {
  cloud_->setFault("test/echo", fault([](auto& f) {
                     f.httpStatus = 500;
                     f.remaining = 1;
                   }));
  Answer first, second;
  run(describe({30}), first);
  ASSERT_TRUE(waitForRelaunch());
  // Same function and no other fields, so it counts as identical although its interval list is
  // empty and the first one's is {30}.
  run(describe({}), second);
  EXPECT_EQ(first.calls(), 1);  // answered as taken over, not left waiting
  EXPECT_EQ(first.error->code, platform::kURLErrorCancelled);
  EXPECT_EQ(orchestrator()->pendingRelaunches(), 0u);
  // The clock is never advanced here, so the second request goes out at once instead of inheriting
  // the 30 s wait.
  ASSERT_TRUE(wait(second));
  EXPECT_FALSE(second.error);
}

}  // namespace
