// Flow files and the flow runner, headless on the manual clock, against small screens of the
// test's own: what a person does (touches, keys, back), what the flow checks, and how a failing
// or malformed flow reports itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "FlowFile.h"
#include "FlowRunner.h"
#include "KZRouter.h"
#include "KzAppScreens.h"
#include "TempRoot.h"
#include "platform/Clock.h"
#include "platform/Timer.h"
#include "platform/WifiInfo.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ProgressHUD.h"
#include "ui/ShownRecord.h"
#include "ui/TextField.h"

namespace {

// Feeds flows written as YAML text through parseFlow and FlowRunner and checks what they do to two
// small screens and what they report. The fixture registers the test's home screen in the router,
// builds the app around it and holds time on a manual clock, so waits of many seconds cost little
// real time. A call to run writes JSON lines to a temporary file and a trace to a folder, and
// lines and trace read them back, so run has to come first. The last two tests use the parser
// alone, without screens.
std::shared_ptr<ui::Button> button(ui::Rect frame, const std::string& title, std::function<void()> action) {
  auto b = ui::Button::make(frame);
  b->setTitle(title);
  b->setTitleColor(ui::Color::black());
  b->addAction([action = std::move(action)](ui::Control&, ui::ControlEvent) { action(); }, ui::TouchUpInside);
  return b;
}

// Pushed by the home's Open button. It offers one text for each way of finding it: a title drawn
// by the navigation bar, a label, and a field that is reached by its identifier.
class SecondScreen : public ui::ViewController {
 protected:
  void viewDidLoad() override {
    title = "第二页";  // shown by the navigation bar, which draws it
    view()->setBackgroundColor(ui::Color::white());
    // From here on this local name hides the controller's own title, so the member has to be set
    // before it.
    auto title = ui::Label::make({20, 100, 200, 30});
    title->setText("Second");
    view()->addSubview(title);
    auto field = ui::TextField::make({20, 150, 300, 40});
    // The field starts without text, so the flow finds it by this identifier, as in {id: name}.
    field->setAccessibilityIdentifier("name");
    view()->addSubview(field);
  }
};

// The home of the test: a push, a notice, and a text that shows only after 30 s.
class TestHome : public ui::ViewController {
 protected:
  void viewDidLoad() override {
    auto v = view();
    v->setBackgroundColor(ui::Color::white());
    // The view keeps its buttons and the buttons keep their actions, so a strong pointer to the
    // controller in an action would form a cycle and keep the screen alive.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    v->addSubview(button({20, 100, 150, 44}, "Open", [weak] {
      if (auto self = weak.lock())
        self->navigationController()->pushViewController(std::make_shared<SecondScreen>(), true);
    }));
    v->addSubview(button({20, 160, 150, 44}, "Notify", [weak] {
      auto self = weak.lock();
      auto hud = ui::ProgressHUD::showHUDAddedTo(self->view(), true);
      hud->setMode(ui::ProgressHUD::Mode::Text);
      // This is the text that assertNotice compares with, and that the trace lists under
      // "notices".
      hud->setLabelText("已发送");
      hud->hideAnimated(true, 1);
    }));
    late_ = ui::Label::make({20, 220, 200, 30});
    // The text is there from the start and only hidden, so a wait that looked for existence
    // instead of visibility would succeed too early.
    late_->setText("Loaded");
    late_->setHidden(true);
    v->addSubview(late_);
    std::weak_ptr<ui::Label> label = late_;
    // Fires once, 30 s after the screen loads by the manual clock. It stays pending while a flow
    // holds the clock.
    timer_ = platform::Timer::scheduled(30, false, [label](platform::Timer&) {
      if (auto l = label.lock()) l->setHidden(false);
    });
  }

 private:
  std::shared_ptr<ui::Label> late_;
  std::shared_ptr<platform::Timer> timer_;
};

// The router, the record of shown notices, the application delegate and the Wi-Fi name are shared
// by the whole process. TearDown resets each of them so that one test does not leak into the next.
class FlowRunnerTest : public ::testing::Test {
 protected:
  // The home route is registered before the app is made, so the route already leads to the test's
  // screen.
  void SetUp() override {
    KZRouter::registerURLPatternToObjectHandler(kz::kHomeRoute, [](const KZRouterParameters&) -> std::any {
      // std::any remembers the exact type it holds. Without the conversion it would hold a pointer
      // to TestHome, and a cast to a pointer to ViewController would fail.
      return std::shared_ptr<ui::ViewController>(std::make_shared<TestHome>());
    });
    app_ = kz::AppScreens::make();
    ui::ShownRecord::shared().clear();
  }
  void TearDown() override {
    if (output_) std::fclose(output_);
    app_.reset();
    ui::ShownRecord::shared().clear();
    ui::Application::shared().setDelegate(nullptr);
    KZRouter::sharedInstance().setRoutes({});
    platform::WifiInfo::shared().setFake(std::nullopt);
  }

  // A text that does not parse is recorded as a failure and gives an empty flow, since ASSERT
  // cannot be used in a function that returns a value.
  kz::Flow flow(const std::string& text) {
    std::string error;
    auto f = kz::parseFlow(text, "test.yaml", error);
    EXPECT_TRUE(f) << error;
    return f.value_or(kz::Flow{});
  }
  // Each run gets a new output file, so lines shows only the latest one. The app is not rebuilt,
  // so screens and clock carry over from one run to the next within a test.
  bool run(const std::string& text) {
    if (output_) std::fclose(output_);
    output_ = std::tmpfile();
    kz::FlowRunOptions options;
    options.out = output_;
    options.listen = 0;  // no peers to hear
    options.outDir = dir_.path();
    runner_ = std::make_unique<kz::FlowRunner>(*app_, options);
    return runner_->run(flow(text));
  }
  // The JSON lines the runner wrote: one per step, then the summary.
  std::vector<nlohmann::json> lines() {
    std::vector<nlohmann::json> out;
    // The file was just written through the same stream, and C requires a repositioning between
    // writing and reading.
    std::rewind(output_);
    // A line has to fit in 65535 characters; a longer one would arrive in pieces that do not
    // parse.
    char buffer[65536];
    while (std::fgets(buffer, sizeof buffer, output_)) out.push_back(nlohmann::json::parse(buffer));
    return out;
  }
  // Holds one entry per step and no summary, so its indexes match the step lines of the output.
  std::vector<nlohmann::json> trace() {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_.path() / "trace.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  // Declared first, so it takes hold before SetUp builds any screen and is released after the
  // other members are gone.
  platform::ManualClockGuard clock_;
  kztest::TempDir dir_;
  std::unique_ptr<kz::AppScreens> app_;
  std::unique_ptr<kz::FlowRunner> runner_;
  // Owned by the fixture, which closes it before the next run and in TearDown; the runner only
  // writes to it.
  FILE* output_ = nullptr;
};

TEST_F(FlowRunnerTest, APersonsRoadThroughTwoScreensPassesAndIsReportedStepByStep) {
  ASSERT_TRUE(run(R"(
- launch: kz://home/index
- tapOn: Open
- assertVisible: Second
- tapOn: {id: name}
- inputText: "客厅灯x"
- eraseText: 1
- assertVisible: "客厅灯"
- screenshot: second
- back
- assertNotVisible: Second
- tapOn: Notify
- assertNotice: 已发送
)")) << runner_->failure();
  auto out = lines();
  // Twelve steps and the summary.
  ASSERT_EQ(out.size(), 13u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(out[i]["step"], i + 1);
    EXPECT_EQ(out[i]["outcome"], "passed") << out[i].dump();
  }
  EXPECT_EQ(out[1]["line"], 3);
  EXPECT_EQ(out[8]["back"], "swiped");
  EXPECT_EQ(out[12]["passed"], 12);
  EXPECT_EQ(out[12]["outcome"], "passed");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_.path() / "second.png"));

  auto steps = trace();
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps[2]["stack"].size(), 2u);  // the second screen is on the stack
  EXPECT_EQ(steps[9]["stack"].size(), 1u);  // and gone after back
  EXPECT_EQ(steps[10]["notices"], nlohmann::json::array({"已发送"}));
}

TEST_F(FlowRunnerTest, WaitsMoveTheManualClockUpToTheirLimit) {
  // The text appears at 30 s, and the first reading stays below 31, so the wait ends soon after
  // that instead of using up its 60 s. The second reading is near 90 and not 120: the time of the
  // wait is not added to it.
  ASSERT_TRUE(run("- waitFor: {text: Loaded, timeout: 60}\n- advance: 90\n")) << runner_->failure();
  auto out = lines();
  EXPECT_GE(out[0]["clock"].get<double>(), 30.0);
  EXPECT_LT(out[0]["clock"].get<double>(), 31.0);
  EXPECT_NEAR(out[1]["clock"].get<double>(), 90.0, 0.01);
}

TEST_F(FlowRunnerTest, AFailedStepStopsTheFlowAndNamesTheFileLineStepAndScreen) {
  struct Case {
    const char* flow;
    const char* failure;
  };
  // The expected texts are fragments, so some leave out the file and line. "Loaded" is due after
  // 30 s and so misses a limit of 10, and a step that gives no timeout reports 5 s.
  const Case cases[] = {
      {"- launch\n- waitFor: {text: Loaded, timeout: 10}\n- tapOn: Open\n",
       "test.yaml:2: step 2 (waitFor): \"Loaded\" is not visible within 10 s; on screen: Open | Notify"},
      {"- tapOn: Open\n- waitFor: {id: nowhere, timeout: 2.5}\n- tapOn: Open\n",
       "test.yaml:2: step 2 (waitFor): id \"nowhere\" is not visible within 2.5 s; on screen: 第二页 | 返回 | Second"},
      {"- tapOn: Nowhere\n- tapOn: Open\n",
       "test.yaml:1: step 1 (tapOn): no visible view shows \"Nowhere\" within 5 s"},
      {"- assertNotVisible: Open\n", "test.yaml:1: step 1 (assertNotVisible): \"Open\" is still visible after 5 s"},
      {"- tapOn: Notify\n- assertNotice: 已失败\n",
       "step 2 (assertNotice): the last notice is \"已发送\", not \"已失败\""},
      {"- inputText: abc\n", "step 1 (inputText): no text field has the keyboard"},
      {"- back\n", "step 1 (back): the home screen is on top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flow);
    // The app is shared by all cases, and the second one, for example, leaves the second screen on
    // top. Each case therefore starts from a fresh home.
    app_->launch(kz::kHomeRoute);
    EXPECT_FALSE(run(c.flow));
    EXPECT_NE(runner_->failure().find(c.failure), std::string::npos) << runner_->failure();
  }
  // The steps after the failure were not run.
  auto out = lines();
  // The output is that of the last case, a lone back on the home screen: one step line and the
  // summary, with nothing left to skip.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["error"], "the home screen is on top: there is nothing to go back to");
  EXPECT_EQ(out[0]["stack"].size(), 1u);
  EXPECT_EQ(out[1]["skipped"], 0);
  EXPECT_EQ(out[1]["outcome"], "failed");
}

TEST_F(FlowRunnerTest, ViewsWithoutTextAreFoundByClassAndIndex) {
  // The run as a whole has to fail, and the failure has to name step 4, which proves that the
  // three steps before it passed. Indexes count from 0, and a timeout of 0 looks once without
  // waiting.
  ASSERT_TRUE(run(R"(
- tapOn: {type: Button, index: 1}
- assertNotice: 已发送
- assertNotVisible: {type: Button, index: 2, timeout: 0}
- tapOn: {text: Open, index: 1, timeout: 0.5}
)") == false);
  // Two buttons: the second is Notify, a third is not there, and "Open" is shown once (not
  // again for the label inside the button).
  EXPECT_NE(runner_->failure().find("step 4 (tapOn): no visible view shows \"Open\" #1"), std::string::npos)
      << runner_->failure();
}

// A screen's title and the back button are drawn by the navigation bar, not shown by labels: a
// person reads and taps them all the same.
TEST_F(FlowRunnerTest, TextsTheNavigationBarDrawsAreFoundAndTapped) {
  ASSERT_TRUE(run(R"(
- tapOn: Open
- waitFor: 第二页
- tapOn: 返回
- assertNotVisible: 第二页
- assertVisible: Open
)")) << runner_->failure();
  // The tap on the drawn back text really popped the screen; the visible texts alone would not
  // show that.
  EXPECT_EQ(app_->navigation()->viewControllers().size(), 1u);
}

// With the clock held, only what the peers and background work post moves the screens: a text
// due after 30 s of the clock never comes, and no time passes on the screens.
TEST_F(FlowRunnerTest, AWaitWithTheClockHeldLetsNoScreenTimePass) {
  // Here the timeout counts real time, so the test truly waits for 0.2 s.
  EXPECT_FALSE(run("- waitFor: {text: Loaded, timeout: 0.2, holdClock: true}\n"));
  EXPECT_NE(runner_->failure().find("\"Loaded\" is not visible within 0.2 s (real time, clock held)"),
            std::string::npos)
      << runner_->failure();
  // An exact comparison is right, because a held clock does not move at all.
  EXPECT_EQ(lines()[0]["clock"], 0.0);
  // The timer still has its full 30 s to go, so a limit of 31 is just enough once the clock may
  // move.
  ASSERT_TRUE(run("- waitFor: {text: Loaded, timeout: 31}\n")) << runner_->failure();
}

TEST_F(FlowRunnerTest, SetWifiIsTheNetworkThePlatformReports) {
  ASSERT_TRUE(run("- setWifi: SMART-plug-7a\n"));
  EXPECT_EQ(platform::WifiInfo::shared().currentSsid(), "SMART-plug-7a");
  // A YAML null removes the network, which the platform then reports as no SSID and not as an
  // empty one.
  ASSERT_TRUE(run("- setWifi: null\n"));
  EXPECT_EQ(platform::WifiInfo::shared().currentSsid(), std::nullopt);
}

TEST(FlowFileTest, BadFilesAreRefusedNamingFileLineAndStep) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"- tapOn: [\n", "flow.yaml:2: not YAML"},
      {"- launch\n- swipeLeft: 3\n", "flow.yaml:2: step 2 (swipeLeft): unknown command \"swipeLeft\""},
      {"- launch\n- inputText\n", "flow.yaml:2: step 2 (inputText): wants the text to type"},
      {"- tapOn: {point: \"here\"}\n", "flow.yaml:1: step 1 (tapOn): wants a point"},
      {"- tapOn: {text: a, id: b}\n", "step 1 (tapOn): wants exactly one of text, id, type or point"},
      {"- tapOn: {point: \"1,2\", index: 1}\n", "step 1 (tapOn): index goes with text, id or type"},
      {"- tapOn: {txt: a}\n", "flow.yaml:1: step 1 (tapOn): does not know \"txt\""},
      {"- swipe: {from: \"10,10\"}\n", "step 1 (swipe): wants both from and to"},
      {"- screenshot: ../../etc/x\n", "step 1 (screenshot): wants a plain file name"},
      {"- advance: -1\n", "step 1 (advance): wants a number of seconds from 0 to 3600"},
      {"- setLocation: \"95,10\"\n", "step 1 (setLocation): wants a latitude from -90 to 90"},
      {"- pressReturn: now\n", "step 1 (pressReturn): takes no argument"},
      {"name: x\ncolour: red\n---\n- launch\n", "flow.yaml:2: does not know \"colour\""},
      {"home: full\n---\n- launch\n", "flow.yaml:1: home wants demo or empty"},
      {"- tapOn: {text: a, near: b}\n", "step 1 (tapOn): near goes with id or type"},
      {"- waitFor: {text: a, holdClock: soon}\n", "step 1 (waitFor): holdClock wants true or false"},
      {"- assertVisible: {text: a, holdClock: true}\n", "step 1 (assertVisible): does not know \"holdClock\""},
      {"name: x\n---\n- back\n- waitFor: {timeout: 3}\n",
       "flow.yaml:4: step 2 (waitFor): wants exactly one of text, id or type"},
      {"tapOn: x\n", "flow.yaml:1: a flow is a list of steps"},
      {"", "a flow is a list of steps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Declared inside the loop, so a message from the previous case cannot satisfy this one.
    std::string error;
    EXPECT_FALSE(kz::parseFlow(c.text, "flow.yaml", error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(FlowFileTest, HeaderAndStepArgumentsAreRead) {
  std::string error;
  auto flow = kz::parseFlow(R"(name: silent device
device: {bound: true, control: silent}
home: empty
---
- tapOn: {point: "50%,25%", timeout: 20}
- longPressOn: {text: 客厅灯, duration: 2}
- scroll
- setLocation: {latitude: 31.23, longitude: 121.47}
)",
                            "f.yaml", error);
  // Fatal, since everything below dereferences the flow.
  ASSERT_TRUE(flow) << error;
  EXPECT_EQ(flow->setup.name, "silent device");
  EXPECT_TRUE(flow->setup.deviceBound);
  EXPECT_EQ(flow->setup.deviceControl, "silent");
  EXPECT_TRUE(flow->setup.emptyHome);
  ASSERT_EQ(flow->steps.size(), 4u);
  const auto& tap = flow->steps[0];
  ASSERT_TRUE(tap.target.point);
  EXPECT_TRUE(tap.target.point->percent);
  // A percentage is kept as written, 50 with the percent flag set, and is not turned into a
  // fraction.
  EXPECT_EQ(tap.target.point->x, 50);
  EXPECT_EQ(tap.wait, 20);
  // Three header lines and the separator come first, and this raw text has no leading line break.
  EXPECT_EQ(tap.line, 5);
  EXPECT_EQ(flow->steps[1].seconds, 2);
  EXPECT_EQ(flow->steps[2].from.y, 70);  // a bare scroll drags up from the lower part
  EXPECT_EQ(flow->steps[3].latitude, 31.23);
}

}  // namespace
