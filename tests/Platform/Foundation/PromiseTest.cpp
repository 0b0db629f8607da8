/*
 * Checks how a Deferred settles its Promise and how promises combine through pipe, when and any.
 * Callbacks run inside the resolve or reject call, or at once when added later, so results can be
 * read straight after settling, with no run loop.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Promise.h"

using namespace platform;

TEST(PromiseTest, SettlesOnceAndRunsCallbacksInOrderOnTheSettlingThread) {
  Deferred d;
  std::vector<std::string> calls;
  std::thread::id thread;
  d.promise()
      .then([&](const nlohmann::json& v) {
        calls.push_back("then " + v.dump());
        thread = std::this_thread::get_id();
      })
      .fail([&](const Error&) { calls.push_back("fail"); })
      .always([&] { calls.push_back("always"); });
  std::thread settler([&] {
    // The first settlement wins; the later calls report false and run no callback.
    EXPECT_TRUE(d.resolve(1));
    EXPECT_FALSE(d.resolve(2));
    EXPECT_FALSE(d.reject(Error("x", 1)));
  });
  settler.join();
  EXPECT_EQ(calls, (std::vector<std::string>{"then 1", "always"}));
  EXPECT_NE(thread, std::this_thread::get_id());
  // Added after settling: runs at once.
  bool late = false;
  d.promise().then([&](const nlohmann::json& v) { late = v == 1; });
  EXPECT_TRUE(late);
}

TEST(PromiseTest, PipeChainsValuesAndSkipsStepsAfterAFailure) {
  Deferred first;
  bool secondStepRan = false;
  std::optional<Error> failure;
  // Resolving with 1 makes the first step give 2, the second step rejects that with code 7, and
  // the third is skipped while the failure travels on to chain.
  Promise chain = first.promise()
                      .pipe([](const nlohmann::json& v) { return Promise::resolved(v.get<int>() + 1); })
                      .pipe([](const nlohmann::json& v) -> Promise {
                        if (v == 2) return Promise::rejected(Error("chain", 7));
                        return Promise::resolved(v);
                      })
                      .pipe([&](const nlohmann::json& v) {
                        secondStepRan = true;
                        return Promise::resolved(v);
                      });
  chain.fail([&](const Error& e) { failure = e; });
  first.resolve(1);
  EXPECT_FALSE(secondStepRan);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, 7);
}

TEST(PromiseTest, WhenGathersAllValuesOrTheFirstFailure) {
  Deferred a, b;
  std::optional<nlohmann::json> all;
  Promise::when({a.promise(), b.promise()}).then([&](const nlohmann::json& v) { all = v; });
  b.resolve("b");
  // The combined promise waits for both inputs and lists values in input order, not settling
  // order: b settles first yet comes second.
  EXPECT_FALSE(all);
  a.resolve("a");
  EXPECT_EQ(all, (nlohmann::json{"a", "b"}));

  Deferred c, d;
  Promise failed = Promise::when({c.promise(), d.promise()});
  d.reject(Error("w", 3));
  // One rejection is enough to settle the combined promise, although c is still pending.
  EXPECT_TRUE(failed.isRejected());
}

TEST(PromiseTest, AnyTakesTheFirstValueAndFailsOnlyWhenAllFail) {
  Deferred a, b;
  Promise first = Promise::any({a.promise(), b.promise()});
  a.reject(Error("any", 1));
  // A failure settles nothing while another input can still succeed.
  EXPECT_TRUE(first.isPending());
  b.resolve(5);
  EXPECT_EQ(first.value(), 5);

  Deferred c, d;
  Promise none = Promise::any({c.promise(), d.promise()});
  c.reject(Error("any", 1));
  d.reject(Error("any", 2));
  ASSERT_TRUE(none.error());
  // Once both have failed, the later failure is reported, code 2, not the first.
  EXPECT_EQ(none.error()->code, 2);
}
