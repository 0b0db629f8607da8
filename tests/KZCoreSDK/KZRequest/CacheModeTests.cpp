// The reply cache modes, each with a warm and a cold cache, through KZRequest and the orchestrator.
#include "RequestFixture.h"

using kztest::Answer;
using json = nlohmann::json;

namespace {

class CacheModeTest : public kztest::RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    ready(true);
  }
  static std::shared_ptr<RequestSetup> describe(const json& params) {
    auto s = RequestSetup::model();
    s->functionId = "user/info";
    *s->params = params;
    s->cacheAge = 432000;
    return s;
  }
  void run(const std::shared_ptr<RequestSetup>& s, Answer& answer) {
    KZNetwork::startWithTarget(KZRequest::classTarget(), s, answer.finish(), answer.cancel());
  }
  // A cache read that misses asks the cloud and stores the reply.
  void warm(const json& params) {
    bool done = false;
    json reply;
    KZRequest::requestGetCache("user/info", params, {}, [&](const json& r) { reply = r, done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_EQ(reply["data"]["uid"], "uid-alice");
    drainCacheWrites();
    cloud_->clearReceivedRequests();
  }
  bool stored(const json& params) { return KZNetwork::hasCacheWithSetup(describe(params)); }
};

TEST_F(CacheModeTest, OrdinaryRepliesAreKeptOnlyOnceAReaderAsksForThem) {
  int served = 0;
  kzcloud::FunctionSpec spec;
  spec.handler = [&](const kzcloud::CloudRequest&) { return kzcloud::ok({{"served", ++served}}); };
  cloud_->setFunction("user/info", spec);
  const json params = {{"kept", 1}};
  auto ordinary = [&] {
    Answer a;
    KZRequest::request("user/info", params, {}, a.finish(), a.cancel());
    ASSERT_TRUE(wait(a));
    drainCacheWrites();
  };
  ordinary();
  EXPECT_FALSE(stored(params)) << "nothing reads that reply back";

  json cached;
  bool done = false;
  KZRequest::requestGetCache("user/info", params, {}, [&](const json& r) { cached = r, done = true; });
  ASSERT_TRUE(runUntil([&] { return done; }));
  drainCacheWrites();
  EXPECT_EQ(cached["data"]["served"], 2) << "a miss asks the cloud";
  // From now on the ordinary replies keep the stored one up to date.
  ordinary();
  done = false;
  KZRequest::requestGetCache("user/info", params, {}, [&](const json& r) { cached = r, done = true; });
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_EQ(cached["data"]["served"], 3);
  EXPECT_EQ(served, 3);
}

TEST_F(CacheModeTest, GetCacheAsksTheCloudWhenColdAndNotWhenWarm) {
  json cold, warmReply;
  bool coldDone = false, warmDone = false;
  KZRequest::requestGetCache("user/info", {{"p", 1}}, {}, [&](const json& r) { cold = r, coldDone = true; });
  ASSERT_TRUE(runUntil([&] { return coldDone; }));
  EXPECT_EQ(cold["data"]["uid"], "uid-alice");
  EXPECT_EQ(cloud_->receivedRequests().size(), 1u);
  drainCacheWrites();

  KZRequest::requestGetCache("user/info", {{"p", 1}}, {}, [&](const json& r) { warmReply = r, warmDone = true; });
  ASSERT_TRUE(runUntil([&] { return warmDone; }));
  EXPECT_EQ(warmReply["data"]["uid"], "uid-alice");
  EXPECT_FALSE(warmReply.contains("responseStatusCode"));  // a stored body carries no status
  EXPECT_EQ(cloud_->receivedRequests().size(), 1u);
}

TEST_F(CacheModeTest, CacheFirstAnswersBothCallbacksOnceWarmOrCold) {
  for (bool isWarm : {false, true}) {
    SCOPED_TRACE(isWarm ? "warm" : "cold");
    json params = {{"round", isWarm ? 2 : 1}};
    if (isWarm) warm(params);
    int cacheCalls = 0;
    json cached;
    Answer network;
    // Cold, the network reply waits until the look-up has missed: on a slow machine it could
    // otherwise be stored first and answer the look-up, with one request to the cloud.
    if (!isWarm) cloud_->holdReplies("user/info");
    KZRequest::requestGetCacheFirst(
        "user/info", params, {}, [&](const json& r) { ++cacheCalls, cached = r; }, network.finish());
    if (!isWarm) {
      ASSERT_TRUE(waitReceived(2));
      cloud_->releaseReplies("user/info");
    }
    ASSERT_TRUE(runUntil([&] { return cacheCalls > 0 && network.done(); }));
    EXPECT_EQ(cached["data"]["uid"], "uid-alice");
    EXPECT_FALSE(network.error);
    EXPECT_EQ(network.result["responseStatusCode"], 200);  // from the cloud, not the cache
    // Cold: the look-up misses and both requests go out; warm: only the network one.
    EXPECT_EQ(cloud_->receivedRequests().size(), isWarm ? 1u : 2u);
    drainCacheWrites();
    EXPECT_EQ(cacheCalls, 1);
    EXPECT_EQ(network.calls(), 1);
    cloud_->clearReceivedRequests();
  }
}

TEST_F(CacheModeTest, CacheThenRefreshAnswersOnceFromTheCacheAndStillAsksTheCloud) {
  for (bool isWarm : {false, true}) {
    SCOPED_TRACE(isWarm ? "warm" : "cold");
    json params = {{"refresh", isWarm ? 2 : 1}};
    if (isWarm) warm(params);
    auto s = describe(params);
    s->shouldCacheReRequest = true;
    Answer answer;
    run(s, answer);
    ASSERT_TRUE(wait(answer));
    EXPECT_FALSE(answer.error);
    EXPECT_EQ(answer.result.contains("responseStatusCode"), !isWarm);
    ASSERT_TRUE(waitReceived(1));
    // The refreshed reply is stored, never delivered a second time.
    auto orchestrator = KZNetwork::orchestratorForTarget(KZRequest::classTarget());
    ASSERT_TRUE(runUntil([&] { return !s->finishBlock && cloud_->heldReplies() == 0; }));
    Answer after;
    KZRequest::request("test/echo", json::object(), {}, after.finish(), after.cancel());
    ASSERT_TRUE(wait(after));
    EXPECT_EQ(answer.calls(), 1);
    cloud_->clearReceivedRequests();
  }
}

TEST_F(CacheModeTest, FailedExchangeIsAnsweredFromAWarmCacheOnly) {
  for (bool isWarm : {true, false}) {
    SCOPED_TRACE(isWarm ? "warm" : "cold");
    json params = {{"fail", isWarm ? 1 : 2}};
    if (isWarm) warm(params);
    cloud_->setFault("user/info", fault([](auto& f) { f.httpStatus = 503; }));
    auto s = describe(params);
    s->failUseCache = true;
    Answer answer;
    run(s, answer);
    ASSERT_TRUE(wait(answer));
    if (isWarm) {
      EXPECT_FALSE(answer.error);
      EXPECT_EQ(answer.result["data"]["uid"], "uid-alice");
    } else {
      ASSERT_TRUE(answer.error);
      EXPECT_EQ(answer.result["responseStatusCode"], 503);
    }
    cloud_->clearFaults();
  }
}

// A cache-first request sends, after its look-up, the parameters it was started with, which its
// signature covers, even when the caller changes its dictionary meanwhile.
TEST_F(CacheModeTest, ALookupThatMissesSendsTheParametersSignedAtTheStart) {
  kzcloud::FunctionSpec spec;
  spec.signedParams = {"index"};
  spec.handler = [](const kzcloud::CloudRequest& r) { return kzcloud::ok({{"index", r.param("index")}}); };
  cloud_->setFunction("user/info", spec);
  auto s = describe({{"index", 1}});
  s->needSign = {"index"};
  s->shouldCache = true;
  Answer answer;
  run(s, answer);
  (*s->params)["index"] = 2;  // while the look-up runs
  ASSERT_TRUE(wait(answer));
  ASSERT_FALSE(answer.error) << answer.error->domain << " " << answer.error->code;
  EXPECT_EQ(answer.result["data"]["index"], "1");
}

}  // namespace
