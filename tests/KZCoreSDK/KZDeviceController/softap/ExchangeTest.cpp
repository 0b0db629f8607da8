// The soft-AP exchange end to end, with its real timings (a few seconds a case).
#include <cjson/cJSON.h>

#include "KZSoftAp.h"
#include "SoftApFixture.h"

namespace {

using kzsim::PublicKeyAnswer;
using kzsim::SettingsAnswer;
using Report = std::pair<std::string, std::string>;
// A failed exchange reports through the same handler as a good one, with twelve zeros for the mac
// and "0" for the product id, so the tests compare whole pairs.
const Report kFailure{"000000000000", "0"};
const Report kDevice{"A1B2C3D4E5F6", "1001"};

class SoftApExchange : public kztest::DeviceFindFixture {
 protected:
  // The call blocks until the exchange is over, so a test can read softApReports() straight after
  // it without waiting. The default check code has six characters, inside the limit of seven.
  double provision(const char* password = "secret", const char* checkCode = "123456") {
    return timed([&] { start_softap_app(broadcast().c_str(), "home-net", password, "client-7", checkCode, "", ""); });
  }
};

TEST_F(SoftApExchange, DeliversTheSettingsIntactAndReportsTheDevice) {
  auto& device = startDevice();
  // The quote, the backslash and the space make the password change, or break the JSON, if it were
  // pasted in unescaped. It is compared again below after parsing.
  const double seconds = provision("pa\"ss\\wo rd");
  // Comparing the whole vector also catches a second report for the same run.
  EXPECT_EQ(softApReports(), std::vector<Report>{kDevice});
  // Three settles of 500 ms, the 50 ms pause and the one-second wait before the report.
  EXPECT_GT(seconds, 2.5);

  const auto record = device.wifi().record();
  EXPECT_EQ(record.publicKeyRequests, 1);
  EXPECT_TRUE(record.endReceived);
  ASSERT_TRUE(record.settingsJson);
  cJSON* settings = cJSON_Parse(record.settingsJson->c_str());
  ASSERT_NE(settings, nullptr);
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(settings, "password")->valuestring, "pa\"ss\\wo rd");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(settings, "ssid")->valuestring, "home-net");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(settings, "clientId")->valuestring, "client-7");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(settings, "checkCode")->valuestring, "123456");
  // The compared strings live inside the cJSON tree, so it is freed only after the last
  // comparison. The EXPECT checks don't return early, so this line is still reached when one of
  // them fails.
  cJSON_Delete(settings);
}

// Bad answers are ignored while the device keeps trying; the good one still counts.
TEST_F(SoftApExchange, IgnoresBadAnswersUntilAGoodOneArrives) {
  kzsim::WifiBehaviour behaviour;
  // Both lists end with the answer whose member names differ in letter case. That one has to be
  // accepted, and the ones before it must neither end the exchange nor produce a report.
  behaviour.publicKeyAnswers = {PublicKeyAnswer::NotJson,  PublicKeyAnswer::WrongType, PublicKeyAnswer::MissingPubKey,
                                PublicKeyAnswer::ShortKey, PublicKeyAnswer::Oversized, PublicKeyAnswer::CasedMembers};
  behaviour.settingsAnswers = {SettingsAnswer::MissingProductId, SettingsAnswer::BadPadding, SettingsAnswer::NotBase64,
                               SettingsAnswer::Oversized, SettingsAnswer::CasedMembers};
  // With answers repeated, the single expected report also shows that a repeat doesn't report the
  // device twice.
  behaviour.duplicateAnswers = true;
  behaviour.answerDelayMs = 50;
  startDevice(behaviour);
  provision();
  EXPECT_EQ(softApReports(), std::vector<Report>{kDevice});
}

TEST_F(SoftApExchange, SilentDeviceEndsInTheFailureReport) {
  kzsim::WifiBehaviour behaviour;
  behaviour.softApSilent = true;
  auto& device = startDevice(behaviour);
  const double seconds = provision();
  EXPECT_EQ(softApReports(), std::vector<Report>{kFailure});
  // 0.5 + 0.05 + 0.5 + 2 s of listening + 0.5 s before the report.
  EXPECT_GT(seconds, 3.5);
  // The request goes out once and isn't repeated while the kit listens.
  EXPECT_EQ(device.wifi().record().publicKeyRequests, 1);
}

TEST_F(SoftApExchange, AnswerWithoutProductIdFails) {
  kzsim::WifiBehaviour incomplete;
  incomplete.settingsAnswers = {SettingsAnswer::MissingProductId};
  auto& device = startDevice(incomplete);
  provision();
  EXPECT_EQ(softApReports(), std::vector<Report>{kFailure});
  // The settings reached the device but the end message did not, which places the failure between
  // these two steps.
  EXPECT_TRUE(device.wifi().record().settingsJson.has_value());
  EXPECT_FALSE(device.wifi().record().endReceived);
}

TEST_F(SoftApExchange, LateAnswerAfterTheListeningFails) {
  kzsim::WifiBehaviour late;
  // 2600 ms is longer than the 2 s of listening, even with a 0.5 s settle counted before it.
  late.answerDelayMs = 2600;
  startDevice(late);
  provision();
  EXPECT_EQ(softApReports(), std::vector<Report>{kFailure});
}

// Refused parameters and a missing provisioning interface fail without sending anything.
TEST_F(SoftApExchange, RefusesBeforeSending) {
  auto& device = startDevice();
  const double seconds = provision("secret", "12345678");  // check codes hold at most 7 characters
  // The first settle alone takes 0.5 s, so a time below 0.4 s means the refusal came before any
  // waiting.
  EXPECT_LT(seconds, 0.4);
  EXPECT_EQ(softApReports(), std::vector<Report>{kFailure});

  const std::string longPassword(64, 'p');
  provision(longPassword.c_str());
  EXPECT_EQ(softApReports().size(), 2u);

  // The fixture's TearDown puts the host settings back, so the next test finds the usual interface
  // again.
  platform::Settings::shared().set("KZ_INTERFACE", "wlan-none");
  provision();
  // Reports add up over the three runs, so each refusal has to have added exactly one.
  EXPECT_EQ(softApReports(), (std::vector<Report>{kFailure, kFailure, kFailure}));
  EXPECT_EQ(device.wifi().record().publicKeyRequests, 0);
}

}  // namespace
