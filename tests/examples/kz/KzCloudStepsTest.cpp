// kz request and kz demo end to end: the first against the cloud emulator in this process over
// real HTTPS, the second against the peers it starts itself.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "CloudFixture.h"
#include "KzRunner.h"
#include "TempRoot.h"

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

// A failed handshake is reported with the cause the kit observed, and an exit code of its kind.
TEST_F(KzRequestTest, HandshakeFailuresCarryTheirCauseAndExitCode) {
  kzcloud::Fault slow;
  slow.delay = 3;
  struct Case {
    const char* name;
    std::map<std::string, std::string> change;
    const char* domain;
    int64_t code;
    int exit;
  };
  const std::string closed = "https://127.0.0.1:1/";
  const Case cases[] = {
      {"no CA", {{"KZ_CA_FILE", "/nonexistent-ca.pem"}}, "NSURLErrorDomain", -1202, 5},
      {"wrong app key", {{"KZ_APP_KEY", "not-the-key"}}, "ServerReturnErrorDomain", 199, 6},
      {"closed port", {{"KZ_BASE_URL", closed}}, "NSURLErrorDomain", -1004, 4},
      {"placeholder URL", {{"KZ_BASE_URL", ""}}, "kz", 3, 3},
  };
  for (const auto& c : cases) {
    auto e = env();
    for (const auto& [k, v] : c.change) e[k] = v;
    auto run = runKz({"request", "test/echo"}, e);
    EXPECT_EQ(run.exitCode, c.exit) << c.name << "\n" << run.err;
    EXPECT_TRUE(run.out.empty()) << c.name << run.out;
    auto error = lastJson(run.err);
    EXPECT_EQ(error["domain"], c.domain) << c.name << "\n" << run.err;
    EXPECT_EQ(error["code"], c.code) << c.name << "\n" << run.err;
    EXPECT_FALSE(error.value("message", "").empty()) << c.name;
  }
  // A cloud that does not answer in time.
  cloud_->setFault("client/config", slow);
  auto e = env();
  e["KZ_REQUEST_TIMEOUT"] = "0.5";
  auto run = runKz({"request", "test/echo"}, e);
  EXPECT_EQ(run.exitCode, 4) << run.err;  // timed out (-1001), or dropped by a loaded server (-1005)
  EXPECT_EQ(lastJson(run.err)["domain"], "NSURLErrorDomain") << run.err;
  EXPECT_TRUE(cloud_->receivedRequests().size() >= 1);
}

// The reply cache written by one kz is read by the next: kz waits for the write before it exits.
TEST_F(KzRequestTest, CachedReplyOfOneRunIsFoundByTheNext) {
  cloud_->records().addUser({"uid-kz", "tok-kz", "Kz User"});
  auto first = runKz({"request", "test/echo", "a=1", "--cache", "get"}, env());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  auto echoes = [&] {
    size_t n = 0;
    for (const auto& r : cloud_->receivedRequests()) n += r.functionId == "test/echo";
    return n;
  };
  ASSERT_EQ(echoes(), 1u);
  auto second = runKz({"request", "test/echo", "a=1", "--cache", "get"}, env());
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(echoes(), 1u) << "the second run asked the cloud again";
  EXPECT_EQ(nlohmann::json::parse(second.lines().at(0))["data"], nlohmann::json::parse(first.lines().at(0))["data"]);
  // No half-written files are left in the cache folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(KzDemoTest, EveryStepOfTheMainJobPasses) {
  kztest::TempDir screens;
  auto run = runKz({"demo", "--out", screens.path().string()});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // The count grows with the demo flows; what matters is that every step passed.
  EXPECT_NE(run.out.find(" passed, 0 failed, 0 skipped"), std::string::npos) << run.out;
  size_t pictures = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(screens.path()))
    pictures += entry.path().extension() == ".png";
  EXPECT_GT(pictures, 0u) << "the screen steps wrote no picture";
}
