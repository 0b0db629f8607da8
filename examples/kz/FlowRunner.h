#pragma once
// Runs a flow against the application's screens, as a person would: touches through the window's
// touch router, keys into the first responder, and waits that let the screens and the peers
// answer. Headless, time is the manual clock: the runner moves it on only while nothing arrives
// from the peers, so a 90 s count-down takes seconds, and a device's answer is never outrun by a
// 5 s limit. In a window, time is real.
//
// Output: one JSON line per step (step, line, command, outcome, elapsed real seconds, clock
// seconds passed) and a summary; with an output folder, a PNG per screenshot and trace.jsonl (per
// step: the navigation stack, the notices shown, the cloud calls and broker messages).
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "FlowFile.h"
#include "KzAppScreens.h"

namespace ui {
class WindowHost;
namespace testing {
class UiDriver;
}
}  // namespace ui

namespace kz {

class PeerLogTail;

struct FlowRunOptions {
  FILE* out = stdout;  // the step lines and the summary
  bool headless = true;
  // Headless waits: how long (real seconds) the runner listens for the peers before it moves the
  // clock on by 0.05 s, so the clock runs at most 12.5 times real time and a device's answer that
  // takes 50 ms on a loaded machine is still inside a 5 s limit. 0 without peers (tests).
  double listen = 0.004;
  std::optional<std::filesystem::path> outDir;
  // The local peers' logs of cloud calls and broker messages (JSON lines), for the trace.
  std::optional<std::filesystem::path> cloudLog, brokerLog;
  ui::WindowHost* host = nullptr;  // windowed runs
};

class FlowRunner {
 public:
  FlowRunner(AppScreens& app, FlowRunOptions options);
  ~FlowRunner();

  // Runs the steps in order and stops at the first failure; true when every step passed.
  bool run(const Flow& flow);
  // A failed step's error, "FILE:LINE: step N (command): what, on screen: ...".
  const std::string& failure() const { return failure_; }

 private:
  // Empty on success, else why the step failed.
  std::string perform(const FlowStep& step, nlohmann::json& report);
  bool waitUntil(const std::function<bool()>& done, double seconds);
  void letScreensSettle();
  bool click(ui::Point at);
  std::shared_ptr<ui::View> find(const FlowTarget& target) const;
  std::vector<std::pair<std::string, ui::Point>> barTexts() const;
  std::optional<ui::Point> barTextPoint(const std::string& text) const;
  // Everything a person can read: the bars' texts, then the views' texts in drawing order.
  std::vector<std::string> screenTextList() const;
  std::optional<ui::Point> pointOf(const FlowTarget::Point& p) const;
  nlohmann::json traceOf(const FlowStep& step, const std::string& outcome);

  AppScreens& app_;
  FlowRunOptions options_;
  std::unique_ptr<ui::testing::UiDriver> driver_;
  std::unique_ptr<PeerLogTail> cloudTail_, brokerTail_;
  size_t noticesTraced_ = 0;
  FILE* trace_ = nullptr;
  bool stopRequested_ = false;
  std::string failure_;
};

}  // namespace kz
