/*
 * Checks a configuration record with optional text fields, its copies, and a read-only view of the
 * shared instance. Setting a timestamp in milliseconds reads the clock and stores the difference,
 * now minus the timestamp's whole seconds; later reads return that stored number. A copy works the
 * difference out again, so it belongs to the moment of copying. The view reads through such
 * copies, which is why its difference moves with the clock while the record's stays. The clock
 * therefore has to be set before the timestamp, and the test that fills the shared record empties
 * it again.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "KZConfig.h"
#include "KZConfig_Private.h"
#include "platform/Clock.h"

using platform::ManualClockGuard;

TEST(KZConfigPrivateTest, AbsentAndEmptyTextStayDifferent) {
  KZConfig_Private record;
  EXPECT_FALSE(record.clientKey().has_value());
  record.setClientKey("");
  ASSERT_TRUE(record.clientKey().has_value());
  EXPECT_EQ(*record.clientKey(), "");
  auto copy = record.copy();
  ASSERT_TRUE(copy->clientKey().has_value());
  EXPECT_EQ(*copy->clientKey(), "");
  EXPECT_FALSE(copy->appKey().has_value());
}

TEST(KZConfigPrivateTest, TimeDifferenceUsesTheTimestampsWholeSeconds) {
  ManualClockGuard clock;
  struct Case {
    std::optional<std::string> timestamp;
    double now, want;
  };
  const Case cases[] = {
      {"5999", 8.5, 3.5},           // 5999 ms counts as 5 s
      {"-1500", 8.5, 9.5},          // truncation toward zero: -1, not -2
      {"  42000abc", 100, 58},      // leading white space, trailing text ignored
      {"abc", 100, 100},            // not a number: 0
      {std::nullopt, 77.25, 77.25}  // absent: the current time
  };
  for (const auto& c : cases) {
    clock->setNow(c.now);
    KZConfig_Private record;
    record.setTimestamp(c.timestamp);
    EXPECT_DOUBLE_EQ(record.timeDifference(), c.want) << c.timestamp.value_or("(absent)");
  }
}

TEST(KZConfigPrivateTest, LeadingIntegerSaturatesInsteadOfOverflowing) {
  EXPECT_EQ(KZConfig_Private::leadingInteger("99999999999999999999999"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(KZConfig_Private::leadingInteger("-99999999999999999999999"), std::numeric_limits<int64_t>::min());
  // The smallest value must parse exactly: its magnitude is one more than the largest positive
  // number, so reading the digits as positive and negating would overflow.
  EXPECT_EQ(KZConfig_Private::leadingInteger("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(KZConfig_Private::leadingInteger("+12"), 12);
}

TEST(KZConfigPrivateTest, CopyRecomputesTimeDifferenceAndIsIndependent) {
  ManualClockGuard clock;
  clock->setNow(1000);
  KZConfig_Private record;
  record.setAppId("app");
  record.setTimestamp("400000");  // 400 s
  clock->setNow(1005);
  auto copy = record.copy();
  EXPECT_DOUBLE_EQ(record.timeDifference(), 600);
  EXPECT_DOUBLE_EQ(copy->timeDifference(), 605);
  record.setToken("token-after-copy");
  EXPECT_FALSE(copy->token().has_value());
  copy->setAppId("changed");
  EXPECT_EQ(record.appId(), "app");
}

TEST(KZConfigPrivateTest, CopyWithoutTimestampHasZeroTimeDifference) {
  KZConfig_Private record;
  record.setAppId("a");
  // No timestamp was set, so the copy has nothing to recompute and stays at 0. The real clock runs
  // here, so now minus zero would be far from it.
  EXPECT_DOUBLE_EQ(record.copy()->timeDifference(), 0);
}

TEST(KZConfigTest, ReadOnlyViewReadsFreshCopiesOfTheSharedRecord) {
  ManualClockGuard clock;
  auto& shared = KZConfig_Private::sharedConfig();
  auto& view = KZConfig::sharedConfig();
  EXPECT_DOUBLE_EQ(view.timeDifference(), 0);
  EXPECT_FALSE(view.token().has_value());
  shared.setAppId("app-1");
  shared.setAppKey("key-1");
  shared.setToken("tok");
  clock->setNow(2000);
  shared.setTimestamp("1000000");
  // 2000 - 1000 = 1000 here, and 1005 after the clock moves, although the timestamp is not set
  // again.
  double first = view.timeDifference();
  clock->setNow(2005);
  EXPECT_DOUBLE_EQ(view.timeDifference() - first, 5);
  EXPECT_EQ(view.appId(), "app-1");
  EXPECT_EQ(view.appKey(), "key-1");
  EXPECT_EQ(view.token(), "tok");
  shared.setToken(std::nullopt);
  shared.setAppId(std::nullopt);
  shared.setAppKey(std::nullopt);
  shared.setTimestamp(std::nullopt);
}

// The two tokens differ in length and letters, so a read torn by a concurrent write would match
// neither. The reader may run before the first write, so an absent token is accepted too.
TEST(KZConfigPrivateTest, ReadersOnOtherThreadsNeverRaceTheWriter) {
  KZConfig_Private record;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      auto copy = record.copy();
      auto token = copy->token();
      if (token) {
        EXPECT_TRUE(*token == "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" || *token == "b");
      }
    }
  });
  for (int i = 0; i < 2000; ++i) record.setToken(i % 2 ? "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" : "b");
  stop = true;
  reader.join();
}
