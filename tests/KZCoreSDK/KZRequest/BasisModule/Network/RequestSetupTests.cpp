/*
 * Checks the plain request description: its default values, its identifier, the record of response
 * information, and the completion blocks that answer once. Most tests make a fresh description
 * with model() and read its fields back, so they need no network or fixture. The last one turns to
 * the preset class and the bounds of its time-out setting, which lives in the process-wide
 * settings and is cleared at the end.
 */
#include <gtest/gtest.h>

#include <set>

#include "KZRequestSetup.h"
#include "RequestSetup.h"
#include "platform/Settings.h"

TEST(RequestSetup, NewDescriptionHasItsDefaults) {
  auto setup = KZRequestSetup::model();
  EXPECT_EQ(setup->reqeustMethod, "POST");
  EXPECT_TRUE(setup->specialParams);
  EXPECT_TRUE(setup->validatesSecureCertificate);
  EXPECT_EQ(setup->retryIndex, -1);
  ASSERT_TRUE(setup->params);
  EXPECT_EQ(*setup->params, nlohmann::json::object());
  EXPECT_EQ(setup->timeOut, 0);
  EXPECT_EQ(setup->cacheAge, 0);
  // A cacheAge of 0 stands for "not set": the effective age is then 432000, so code that needs the
  // age must ask for the effective one.
  EXPECT_EQ(setup->effectiveCacheAge(), 432000);
  EXPECT_FALSE(setup->showDailog());
  EXPECT_FALSE(setup->canCancel());
  EXPECT_FALSE(setup->serverURL);
  EXPECT_EQ(setup->parseType, 0);
  // There is no response record until one is set, which differs from an empty record.
  EXPECT_FALSE(setup->getResponseInfo());
}

TEST(RequestSetup, IdentifiersAreUpperCaseUuidsAndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    // An identifier that is absent becomes an empty text and fails the length check. That check is
    // an ASSERT because the fixed positions read below need all 36 characters.
    auto id = KZRequestSetup::model()->identifier.value_or("");
    ASSERT_EQ(id.size(), 36u);
    for (size_t k = 0; k < id.size(); ++k) {
      // Hyphens at 8, 13, 18 and 23 cut the text into groups of 8, 4, 4, 4 and 12. Lower-case
      // digits fail in the other branch.
      if (k == 8 || k == 13 || k == 18 || k == 23)
        EXPECT_EQ(id[k], '-');
      else
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[k])) || (id[k] >= 'A' && id[k] <= 'F')) << id;
    }
    EXPECT_EQ(id[14], '4') << "version 4: " << id;
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << "RFC 4122 variant: " << id;
    // The set refuses a value it already holds, so a repeated identifier makes second false.
    EXPECT_TRUE(seen.insert(id).second);
  }
}

TEST(RequestSetup, WaitDialogFlagsAreSetTogether) {
  auto setup = KZRequestSetup::model();
  setup->waitDailog(true, false);
  EXPECT_TRUE(setup->showDailog());
  EXPECT_FALSE(setup->canCancel());
  // Both flags are replaced by each call: the earlier true for showing does not survive.
  setup->waitDailog(false, true);
  EXPECT_FALSE(setup->showDailog());
  EXPECT_TRUE(setup->canCancel());
}

TEST(RequestSetup, ResponseInfoMergesWithLaterValuesWinning) {
  auto setup = KZRequestSetup::model();
  setup->setResponseInfo(nlohmann::json{{"url", "a"}, {"body", "b"}});
  // The second call replaces "url", adds "responseString" and leaves "body" from the first call
  // alone.
  setup->setResponseInfo(nlohmann::json{{"url", "c"}, {"responseString", "d"}});
  EXPECT_EQ(*setup->getResponseInfo(), (nlohmann::json{{"url", "c"}, {"body", "b"}, {"responseString", "d"}}));

  auto empty = KZRequestSetup::model();
  empty->setResponseInfo(std::nullopt);  // makes the record but adds nothing
  EXPECT_EQ(*empty->getResponseInfo(), nlohmann::json::object());
}

TEST(RequestSetup, ParametersAreSharedWithTheCaller) {
  auto params = std::make_shared<nlohmann::json>(nlohmann::json{{"a", 1}});
  auto setup = KZRequestSetup::model();
  setup->params = params;
  (*params)["b"] = 2;
  // "b" was added through the caller's pointer after the assignment, so the description must hold
  // the same object and not a copy.
  EXPECT_EQ(setup->params->at("b"), 2);
}

TEST(RequestSetup, CompletionAnswersAtMostOnce) {
  auto setup = KZRequestSetup::model();
  int finished = 0, cancelled = 0;
  setup->finishBlock = [&](const nlohmann::json&, const std::optional<platform::Error>&) { ++finished; };
  setup->cancelBlock = [&] { ++cancelled; };
  // The first answer clears both blocks, so the second finish and the cancel find nothing to call.
  // Finishing therefore also rules out a later cancel.
  setup->callFinish(nullptr, std::nullopt);
  setup->callFinish(nullptr, std::nullopt);
  setup->callCancel();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(cancelled, 0);
  EXPECT_FALSE(setup->finishBlock);
  EXPECT_FALSE(setup->cancelBlock);
}

// KZ_REQUEST_TIMEOUT: what is no positive finite number keeps the built-in waits; a huge wait is
// bounded, never turned into no time-out at all.
TEST(RequestSetup, RequestTimeoutSettingIsBounded) {
  struct Case {
    const char* text;
    double seconds;
  };
  for (const Case& c :
       {Case{"2.5", 2.5}, Case{"0", 0}, Case{"abc", 0}, Case{"-3", 0}, Case{"inf", 0}, Case{"nan", 0},
        Case{"1e308", RequestSetup::kMaximumRequestTimeout}, Case{"86400", RequestSetup::kMaximumRequestTimeout}}) {
    SCOPED_TRACE(c.text);
    // The setting is read when asked for, so each round sees its own text. A result of 0 means
    // that the built-in waits stay in force.
    platform::Settings::shared().set("KZ_REQUEST_TIMEOUT", c.text);
    EXPECT_EQ(RequestSetup::requestTimeoutSetting(), c.seconds);
  }
  // Left in place, the last value would lengthen the waits of later tests in this process.
  platform::Settings::shared().clear("KZ_REQUEST_TIMEOUT");
}
