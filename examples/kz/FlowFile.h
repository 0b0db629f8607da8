#pragma once
// A flow file: the steps a person would take on the screens, written in YAML as mobile UI
// automation writes them. Either a list of steps, or two documents: a header (name, what the
// local peers should be) and then the list.
//
//   name: switch the device
//   device: {bound: true}
//   ---
//   - launch: kz://home/index
//   - waitFor: {text: "我的家", timeout: 20}
//   - tapOn: {id: "switch"}
//   - assertNotice: "控制操作超时"
//
// Loading checks every step before anything runs: an unknown command or a missing or wrong
// argument is an error naming the file, the line and the step.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kz {

// Where a touch or an assertion lands: a view by its text, its identifier or its class (the first
// visible one, or the index-th, from 0, in drawing order), or a point of the window in points
// ("120,300") or in percent of its size ("50%,30%").
struct FlowTarget {
  std::optional<std::string> text;
  std::optional<std::string> id;
  std::optional<std::string> type;  // a class name such as KZSwitch
  // With id or type: only the views that share the nearest enclosing view with this text (the
  // switch in the row of "dev-demo-0001").
  std::optional<std::string> near;
  size_t index = 0;
  struct Point {
    double x = 0, y = 0;
    bool percent = false;
  };
  std::optional<Point> point;
  std::string describe() const;
};

// NOLINTNEXTLINE(bugprone-exception-escape): its implicit members throw only when memory runs out
struct FlowStep {
  size_t number = 0;  // 1-based
  int line = 0;       // 1-based line of the file
  std::string command;
  nlohmann::json argument;  // as written, for the report
  FlowTarget target;
  std::optional<std::string> text;  // launch route, typed text, notice, screenshot name, SSID, place
  double seconds = 0;               // advance; swipe duration; how long a long press holds
  double wait = 0;                  // how long the target may take to appear (or go)
  int count = 0;                    // eraseText
  FlowTarget::Point from, to;       // swipe and scroll
  std::optional<double> latitude, longitude;
  // waitFor: the screens' clock stands still and the limit is real time, for what a background
  // exchange of the kit takes in real time (a device's answer over its access point) and a
  // racing clock would outrun.
  bool holdClock = false;
};

struct FlowSetup {
  std::string name;
  // Only when kz starts the local peers itself: the simulated device is bound to the demo user
  // before the flow starts, and how it answers "control" (ack-snapshot, ack-only, silent).
  bool deviceBound = false;
  std::string deviceControl = "ack-snapshot";
  // The demo user owns nothing at the start (home: empty): no gateway, no lights.
  bool emptyHome = false;
};

struct Flow {
  std::filesystem::path path;
  FlowSetup setup;
  std::vector<FlowStep> steps;
};

// Default limit of the waits inside tapOn, longPressOn, assertVisible and assertNotVisible.
inline constexpr double kFlowImplicitWait = 5;
// Default limit of waitFor.
inline constexpr double kFlowWaitForLimit = 10;

// The flow, or nothing with an error "FILE:LINE: step N (command): what is wrong".
std::optional<Flow> loadFlow(const std::filesystem::path& path, std::string& error);
std::optional<Flow> parseFlow(const std::string& text, const std::filesystem::path& path, std::string& error);

// The commands a flow knows, in the order of the README's table.
const std::vector<std::string>& flowCommands();

}  // namespace kz
