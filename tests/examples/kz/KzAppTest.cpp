// kz app end to end: the program with its local peers, headless and in SDL's offscreen window.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "KzRunner.h"
#include "TempRoot.h"

using kztest::runKz;

namespace {

std::string writeFlow(const kztest::TempDir& dir, const std::string& name, const std::string& text) {
  auto path = dir.path() / name;
  std::ofstream(path) << text;
  return path.string();
}

// The pids kz app named when it started the peers.
std::vector<int> peerPids(const std::string& err) {
  std::vector<int> pids;
  std::regex pid("pid ([0-9]+)");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), pid); it != std::sregex_iterator(); ++it)
    pids.push_back(std::stoi((*it)[1]));
  return pids;
}

// The error line kz writes last on standard error.
nlohmann::json lastError(const std::string& err) {
  auto start = err.rfind("{\"code\"");
  return start == std::string::npos ? nlohmann::json() : nlohmann::json::parse(err.substr(start), nullptr, false);
}

const std::map<std::string, std::string> kHeadless = {{"KZ_BASE_URL", ""}, {"SDL_VIDEODRIVER", "offscreen"}};

}  // namespace

TEST(KzAppTest, AMalformedFlowIsRefusedBeforeAnyPeerStarts) {
  kztest::TempDir dir;
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"- tapOn: [\n", ".yaml:2: not YAML"},
      {"- launch\n- shake: 3\n", ".yaml:2: step 2 (shake): unknown command \"shake\""},
      {"- launch\n- waitFor\n", ".yaml:2: step 2 (waitFor): wants a text, {id: ...} or {type: ...}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto run = runKz({"app", "--headless", "--flow", writeFlow(dir, "bad.yaml", c.text)}, kHeadless);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(lastError(run.err).value("message", "").find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("starting the local peers"), std::string::npos);
  }
  auto missing = runKz({"app", "--headless", "--flow", (dir.path() / "none.yaml").string()}, kHeadless);
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("none.yaml: cannot read the flow file"), std::string::npos) << missing.err;
}

TEST(KzAppTest, AFailedAssertionExitsNonZeroNamingTheStepAndStopsThePeers) {
  kztest::TempDir dir;
  auto flow = writeFlow(dir, "fails.yaml",
                        "- launch\n- screenshot: home\n- assertVisible: {text: 没有这个, timeout: 2}\n- back\n");
  auto run = runKz({"app", "--headless", "--flow", flow, "--out", (dir.path() / "out").string()}, kHeadless);
  ASSERT_EQ(run.exitCode, 1) << run.err;
  auto error = lastError(run.err);
  EXPECT_NE(
      error.value("message", "").find("fails.yaml:3: step 3 (assertVisible): \"没有这个\" is not visible within 2 s"),
      std::string::npos)
      << run.err;
  auto lines = run.lines();
  ASSERT_EQ(lines.size(), 4u) << run.out;  // two passed, one failed, the summary
  auto summary = nlohmann::json::parse(lines.back());
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["skipped"], 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "out" / "home.png"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "out" / "trace.jsonl"));
  // The cloud emulator, mosquitto, the device and the gateway are gone with kz.
  auto pids = peerPids(run.err);
  ASSERT_EQ(pids.size(), 4u) << run.err;
  for (int pid : pids) EXPECT_NE(::kill(pid, 0), 0) << "peer " << pid << " still runs";
}

// The whole desktop road in SDL's offscreen window, in real time: the home screen of a user with
// no device, a click (a desktop mouse event) on the placeholder row opens the catalogue, and the
// window's close button ends kz cleanly.
TEST(KzAppTest, InAnOffscreenWindowAClickOnThePlaceholderOpensTheCatalogueAndCloseEndsIt) {
  kztest::TempDir dir;
  auto flow = writeFlow(dir, "window.yaml",
                        "home: empty\n---\n"
                        "- launch\n"
                        "- waitFor: {text: 空空如也，去添加设备, timeout: 20}\n"
                        "- screenshot: home\n"
                        "- tapOn: 空空如也，去添加设备\n"
                        "- waitFor: {text: 电工照明, timeout: 20}\n"
                        "- assertVisible: 设备添加\n"
                        "- screenshot: catalogue\n"
                        "- stopApp\n"
                        "- assertVisible: never\n");
  auto run = runKz({"app", "--flow", flow, "--out", dir.path().string(), "--screen", "375x812@2"}, kHeadless);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  auto lines = run.lines();
  auto summary = nlohmann::json::parse(lines.back());
  EXPECT_EQ(summary["passed"], 8);
  EXPECT_EQ(summary["skipped"], 1);  // nothing runs after the window closed
  // The catalogue was pushed over the home screen by the click.
  auto tapped = nlohmann::json::parse(lines.at(3));
  EXPECT_EQ(tapped["command"], "tapOn");
  EXPECT_EQ(tapped["outcome"], "passed");
  for (const char* picture : {"home.png", "catalogue.png"})
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / picture)) << picture;
  auto pids = peerPids(run.err);
  ASSERT_EQ(pids.size(), 4u) << run.err;
  for (int pid : pids) EXPECT_NE(::kill(pid, 0), 0) << "peer " << pid << " still runs";
}

TEST(KzAppTest, WithoutADisplayItSuggestsHeadlessAndStartsNothing) {
  auto run = runKz({"app"}, {{"KZ_BASE_URL", ""}, {"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ""}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(lastError(run.err).value("message", "").find("--headless"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("starting the local peers"), std::string::npos);
}

TEST(KzAppTest, UsageMistakesAreRefused) {
  EXPECT_EQ(runKz({"app", "--headless"}, kHeadless).exitCode, 2);
  EXPECT_EQ(runKz({"app", "--screen", "big"}, kHeadless).exitCode, 2);
}

// The demo's flows, as kz demo runs them: headless, each against fresh local peers.
TEST(KzDemoFlowsTest, EachDemoFlowPassesHeadless) {
  std::vector<std::filesystem::path> flows;
  for (const auto& entry : std::filesystem::directory_iterator(KZ_FLOWS_DIR))
    if (entry.path().extension() == ".yaml") flows.push_back(entry.path());
  if (flows.empty()) GTEST_SKIP() << "no demo flows";
  std::sort(flows.begin(), flows.end());
  kztest::TempDir dir;
  for (const auto& flow : flows) {
    SCOPED_TRACE(flow.string());
    auto run =
        runKz({"app", "--headless", "--flow", flow.string(), "--out", (dir.path() / flow.stem()).string()}, kHeadless);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  }
}
