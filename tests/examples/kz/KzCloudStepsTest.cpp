// kz request and kz demo end to end: the first against the cloud emulator in this process over
// real HTTPS, the second against the peers it starts itself.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CloudFixture.h"
#include "KzRunner.h"

using kztest::runKz;

class KzRequestTest : public kztest::CloudTest {
 protected:
  std::map<std::string, std::string> env() {
    return {{"KZ_BASE_URL", cloud_->baseURL()},
            {"KZ_CA_FILE", cloud_->caFile().string()},
            {"KZ_APP_ID", kAppId},
            {"KZ_APP_KEY", kAppKey},
            {"KZ_TOKEN", "tok-kz"},
            {"KZ_DATA_DIR", root_.path().string()},
            {"KZ_REACHABILITY", "wifi"}};
  }
  static nlohmann::json lastJson(const std::string& text) {
    auto at = text.rfind('{');
    return at == std::string::npos ? nlohmann::json() : nlohmann::json::parse(text.substr(at), nullptr, false);
  }
};

TEST_F(KzRequestTest, SignedCallPrintsTheDecodedReplyAndKeepsTheTokenOutOfTheOutput) {
  cloud_->records().addUser({"uid-kz", "tok-kz", "Kz User"});
  auto run = runKz({"request", "user/info", "lang=zh"}, env());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto reply = nlohmann::json::parse(run.lines().at(0));
  EXPECT_EQ(reply["code"], 0);
  EXPECT_EQ(reply["data"]["uid"], "uid-kz");
  for (const auto* text : {&run.out, &run.err}) {
    EXPECT_EQ(text->find("tok-kz"), std::string::npos);
    EXPECT_EQ(text->find(kAppKey), std::string::npos);
  }
}

TEST_F(KzRequestTest, ServerErrorCodeExitsNonZeroWithDomainCodeAndMessage) {
  kzcloud::Fault fault;
  fault.code = 199;
  cloud_->setFault("test/echo", fault);
  auto run = runKz({"request", "test/echo", "a=1"}, env());
  EXPECT_NE(run.exitCode, 0);
  auto error = lastJson(run.err);
  EXPECT_EQ(error["domain"], "ServerReturnErrorDomain") << run.err;
  EXPECT_EQ(error["code"], 199);
  EXPECT_EQ(error["message"], "签名错误");
}

TEST_F(KzRequestTest, FailedHandshakeIsReported) {
  auto e = env();
  e["KZ_APP_KEY"] = "not-the-key";
  auto run = runKz({"request", "test/echo"}, e);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.out.empty()) << run.out;
}

TEST(KzDemoTest, EveryStepOfTheMainJobPasses) {
  auto run = runKz({"demo"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("12 passed, 0 failed, 0 skipped"), std::string::npos) << run.out;
}
