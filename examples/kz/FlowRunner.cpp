#include "FlowRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

#include "PeerLogTail.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"
#include "platform/WifiInfo.h"
#include "ui/Animation.h"
#include "ui/BarButtonItem.h"
#include "ui/HeadlessHost.h"
#include "ui/NavigationBar.h"
#include "ui/PopupController.h"
#include "ui/ViewController.h"
#include "ui/WindowHost.h"
#include "ui/testing/UiDriver.h"

namespace fs = std::filesystem;

namespace kz {

namespace {

// Headless waits: how far the clock moves at a time, and how long (real time) the runner first
// listens for the peers. The clock runs at most kClockStep / kPeerSlice times real time, so a
// device's answer that takes 50 ms on a loaded machine is still inside a 5 s limit.
constexpr double kClockStep = 0.05;
// Consecutive passes that found work before the clock moves anyway (work that reposts itself).
constexpr int kBusyPasses = 200;

std::string join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double rounded(double v) { return std::round(v * 1000) / 1000; }

// "ui::Button" -> "Button"; the kit's own classes have no namespace.
std::string unqualified(const std::string& name) {
  auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string secondsText(double s) {
  std::ostringstream o;
  o << rounded(s) << " s";
  return o.str();
}

// What is on screen, for a failure: each text once where a view and its label both show it.
std::string screenTexts(std::vector<std::string> texts) {
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  if (texts.size() > 30) texts.resize(30);
  return texts.empty() ? "no text" : join(texts, " | ");
}

}  // namespace

FlowRunner::FlowRunner(AppScreens& app, FlowRunOptions options)
    : app_(app), options_(std::move(options)), driver_(std::make_unique<ui::testing::UiDriver>(app.window())) {
  if (options_.cloudLog) {
    cloudTail_ = std::make_unique<PeerLogTail>(*options_.cloudLog);
    cloudTail_->skipToEnd();
  }
  if (options_.brokerLog) {
    brokerTail_ = std::make_unique<PeerLogTail>(*options_.brokerLog);
    brokerTail_->skipToEnd();
  }
}

FlowRunner::~FlowRunner() {
  if (trace_) std::fclose(trace_);
}

bool FlowRunner::waitUntil(const std::function<bool()>& done, double limit) {
  auto& loop = platform::RunLoop::main();
  if (!platform::Clock::current().isManual()) {
    // Real time: the window host's timer keeps drawing and taking desktop events meanwhile.
    driver_->runPending();
    return loop.runUntil(done, limit);
  }
  auto& clock = platform::Clock::current();
  const double target = clock.monotonic() + std::max(0.0, limit);
  int busy = 0;
  for (;;) {
    driver_->runPending();
    if (done()) return true;
    const double left = target - clock.monotonic();
    if (left <= 1e-9) return false;
    // What the peers sent arrives as posted work: take it before the clock moves on.
    if (busy < kBusyPasses && loop.runOnce(options_.listen)) {
      ++busy;
      continue;
    }
    busy = 0;
    driver_->advance(std::min(kClockStep, left));
  }
}

// In a window, a tap is a click of the desktop's mouse: it goes the road a person's click goes,
// through the desktop's event queue and the window host.
bool FlowRunner::click(ui::Point at) {
  options_.host->postClick(at);
  options_.host->pump();
  return true;
}

// After a touch: transitions and animations run out (a spinner that turns for good ends the
// wait after a second), with the peers heard meanwhile.
void FlowRunner::letScreensSettle() {
  waitUntil([] { return ui::runningTransitionCount() == 0 && ui::runningAnimationCount() == 0; }, 1.0);
}

// The texts a navigation bar draws itself (title, back button, plain items), with where each
// sits in the window: they are on screen as much as a label is.
std::vector<std::pair<std::string, ui::Point>> FlowRunner::barTexts() const {
  std::vector<std::pair<std::string, ui::Point>> out;
  for (const auto& bar : driver_->findAll<ui::NavigationBar>()) {
    if (!driver_->isVisible(bar)) continue;
    const ui::Rect inWindow = driver_->frameInWindow(bar);
    auto at = [&](const ui::Rect& r) { return ui::Point{inWindow.x() + r.midX(), inWindow.y() + r.midY()}; };
    if (bar->title() && !bar->titleView() && !bar->title()->empty())
      out.emplace_back(*bar->title(), at(bar->titleFrame()));
    for (const auto& slot : bar->slots()) {
      if (!slot.item && bar->showsBackButton()) out.emplace_back(bar->backButtonTitle(), at(slot.frame));
      if (slot.item && !slot.item->customView() && slot.item->title)
        out.emplace_back(*slot.item->title, at(slot.frame));
    }
  }
  return out;
}

std::optional<ui::Point> FlowRunner::barTextPoint(const std::string& text) const {
  for (const auto& [shown, at] : barTexts())
    if (shown == text) return at;
  return std::nullopt;
}

std::vector<std::string> FlowRunner::screenTextList() const {
  std::vector<std::string> texts;
  for (const auto& [shown, at] : barTexts()) texts.push_back(shown);
  for (auto& text : driver_->visibleTexts()) texts.push_back(std::move(text));
  return texts;
}

std::shared_ptr<ui::View> FlowRunner::find(const FlowTarget& target) const {
  std::vector<std::shared_ptr<ui::View>> found;
  if (target.text) {
    // The one on top, as a finger finds it; the others in drawing order, a button once (not
    // again for the label inside it).
    if (target.index == 0) {
      if (auto view = driver_->findByText(*target.text)) return view;
    } else {
      for (const auto& view : driver_->findAllByText(*target.text))
        if (found.empty() || !view->isDescendantOf(*found.back())) found.push_back(view);
    }
    // A text the navigation bar draws: the bar stands for it.
    if (found.size() <= target.index && barTextPoint(*target.text))
      for (const auto& bar : driver_->findAll<ui::NavigationBar>())
        if (driver_->isVisible(bar)) found.push_back(bar);
  } else {
    std::shared_ptr<ui::View> scope;
    if (target.near) {
      // The nearest ancestor of the text that holds a matching view.
      auto label = driver_->findByText(*target.near);
      if (!label) return nullptr;
      scope = label;
    }
    for (;;) {
      for (const auto& view : driver_->allViews(scope)) {
        if (!driver_->isVisible(view)) continue;
        if (target.id && view->accessibilityIdentifier() == *target.id) found.push_back(view);
        if (target.type && unqualified(ui::testing::demangledName(typeid(*view))) == *target.type)
          found.push_back(view);
      }
      if (!scope || !found.empty() || !scope->superview()) break;
      scope = scope->superview();
    }
  }
  return target.index < found.size() ? found[target.index] : nullptr;
}

std::optional<ui::Point> FlowRunner::pointOf(const FlowTarget::Point& p) const {
  auto window = app_.window();
  ui::Rect b = window->bounds();
  ui::Point at = p.percent ? ui::Point{b.width() * p.x / 100, b.height() * p.y / 100} : ui::Point{p.x, p.y};
  if (at.x < 0 || at.y < 0 || at.x > b.width() || at.y > b.height()) return std::nullopt;
  return at;
}

std::string FlowRunner::perform(const FlowStep& step, nlohmann::json& report) {
  const std::string& c = step.command;
  if (c == "launch") {
    if (!app_.launch(*step.text)) return "no screen answers the route " + *step.text;
    letScreensSettle();
    return "";
  }
  if (c == "tapOn" || c == "longPressOn") {
    const bool longPress = c == "longPressOn";
    auto touchAt = [&](ui::Point at) {
      if (longPress) return driver_->longPress(at, step.seconds);
      if (options_.host) return click(at);
      return driver_->tap(at);
    };
    auto touch = [&](const std::shared_ptr<ui::View>& view) {
      // A text the bar draws is touched where the bar shows it.
      if (std::dynamic_pointer_cast<ui::NavigationBar>(view) && step.target.text)
        if (auto at = barTextPoint(*step.target.text)) return touchAt(*at);
      if (options_.host && !longPress) {
        const ui::Rect shown = driver_->visibleRect(view);
        return !shown.isEmpty() && click({shown.midX(), shown.midY()});
      }
      return longPress ? driver_->longPress(view, step.seconds) : driver_->tap(view);
    };
    bool done;
    if (step.target.point) {
      auto at = pointOf(*step.target.point);
      if (!at) return "the point " + step.target.describe() + " lies outside the window";
      done = touchAt(*at);
      if (!done) return "nothing takes touches at " + step.target.describe();
    } else {
      // The target may still be loading, or covered by a notice that goes.
      done = waitUntil(
          [&] {
            auto view = find(step.target);
            return view && touch(view);
          },
          step.wait);
      if (!done)
        return find(step.target)
                   ? step.target.describe() + " is covered: nothing could touch it"
                   : "no visible view shows " + step.target.describe() + " within " + secondsText(step.wait);
    }
    letScreensSettle();
    return "";
  }
  if (c == "inputText") {
    if (!driver_->type(*step.text)) return "no text field has the keyboard (tap one first)";
    letScreensSettle();
    return "";
  }
  if (c == "pressReturn") {
    if (!driver_->pressReturn()) return "no text field has the keyboard";
    letScreensSettle();
    return "";
  }
  if (c == "eraseText") {
    if (!driver_->deleteBackward(step.count)) return "no text field has the keyboard";
    return "";
  }
  if (c == "swipe" || c == "scroll") {
    auto from = pointOf(step.from), to = pointOf(step.to);
    if (!from || !to) return "the swipe leaves the window";
    const int moves = std::max(2, static_cast<int>(std::lround(step.seconds * 60)));
    if (!driver_->pan(*from, *to, moves, 0)) return "nothing takes touches where the swipe starts";
    // The content glides on after the finger leaves.
    waitUntil([] { return ui::runningTransitionCount() == 0 && ui::runningAnimationCount() == 0; }, 3.0);
    waitUntil([] { return false; }, 0.5);
    return "";
  }
  if (c == "back") {
    if (driver_->presentedPopup()) {
      report["back"] = driver_->closePopup() ? "closed" : "refused";
    } else if (driver_->presentedController()) {
      report["back"] = app_.back(true) ? "dismissed" : "refused";
    } else {
      auto stack = app_.navigation();
      const size_t before = stack->viewControllers().size();
      if (before < 2) return "the home screen is on top: there is nothing to go back to";
      driver_->swipeBack();
      letScreensSettle();
      // A screen that refuses the swipe (a search runs) stays: that is what the person sees.
      report["back"] = stack->viewControllers().size() < before ? "swiped" : "refused";
    }
    letScreensSettle();
    return "";
  }
  if (c == "waitFor" && step.holdClock && platform::Clock::current().isManual()) {
    letScreensSettle();  // a screen that is still moving in has not started its work yet
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(step.wait);
    auto& loop = platform::RunLoop::main();
    for (;;) {
      driver_->runPending();
      if (find(step.target)) return "";
      if (std::chrono::steady_clock::now() >= deadline) break;
      loop.runOnce(0.01);
    }
    return step.target.describe() + " is not visible within " + secondsText(step.wait) + " (real time, clock held)";
  }
  if (c == "waitFor" || c == "assertVisible") {
    if (waitUntil([&] { return find(step.target) != nullptr; }, step.wait)) return "";
    return step.target.describe() + " is not visible within " + secondsText(step.wait);
  }
  if (c == "assertNotVisible") {
    if (waitUntil([&] { return find(step.target) == nullptr; }, step.wait)) return "";
    return step.target.describe() + " is still visible after " + secondsText(step.wait);
  }
  if (c == "assertNotice") {
    auto last = [&]() -> std::optional<std::string> {
      auto texts = driver_->noticeTexts();
      if (texts.empty()) return std::nullopt;
      return texts.back();
    };
    if (waitUntil([&] { return last() == *step.text; }, kFlowImplicitWait)) return "";
    auto seen = last();
    return seen ? "the last notice is \"" + *seen + "\", not \"" + *step.text + "\"" : "no notice was shown";
  }
  if (c == "setWifi") {
    platform::WifiInfo::Fake fake;
    // The phone's one wireless interface: the kit's provisioning interface when one is set.
    fake.interfaces = {platform::Settings::shared().value("KZ_INTERFACE", "wlan0")};
    fake.ssid = step.text;
    platform::WifiInfo::shared().setFake(fake);
    return "";
  }
  if (c == "setLocation") {
    auto& settings = platform::Settings::shared();
    if (step.latitude && step.longitude)
      settings.set("KZ_LOCATION", std::to_string(*step.latitude) + "," + std::to_string(*step.longitude));
    else
      settings.set("KZ_LOCATION", "");
    return "";
  }
  if (c == "advance") {
    if (platform::Clock::current().isManual())
      waitUntil([] { return false; }, step.seconds);
    else
      platform::RunLoop::main().runFor(step.seconds);
    return "";
  }
  if (c == "screenshot") {
    if (!options_.outDir) {
      report["file"] = nullptr;  // nowhere to write without --out
      return "";
    }
    const fs::path file = *options_.outDir / (*step.text + ".png");
    ui::HeadlessHost camera(app_.window());
    if (!camera.writeFrame(file)) return "cannot write " + file.string();
    report["file"] = file.string();
    return "";
  }
  if (c == "stopApp") {
    stopRequested_ = true;
    if (options_.host) {
      // The window's close button, as the person at the desktop presses it.
      options_.host->postClose();
      options_.host->pump();
      if (options_.host->isOpen()) return "the window did not close";
    }
    return "";
  }
  return "unknown command";
}

nlohmann::json FlowRunner::traceOf(const FlowStep& step, const std::string& outcome) {
  nlohmann::json t = {{"step", step.number}, {"command", step.command}, {"outcome", outcome}};
  t["stack"] = driver_->navigationStack();
  if (auto presented = driver_->presentedController()) t["presented"] = ui::testing::UiDriver::className(*presented);
  auto notices = driver_->notices();
  nlohmann::json shown = nlohmann::json::array();
  for (size_t i = std::min(noticesTraced_, notices.size()); i < notices.size(); ++i) shown.push_back(notices[i].text);
  noticesTraced_ = notices.size();
  t["notices"] = shown;
  if (cloudTail_) t["cloud"] = cloudTail_->take();
  if (brokerTail_) t["broker"] = brokerTail_->take();
  return t;
}

bool FlowRunner::run(const Flow& flow) {
  FILE* out = options_.out;
  if (options_.outDir) {
    std::error_code ec;
    fs::create_directories(*options_.outDir, ec);
    trace_ = std::fopen((*options_.outDir / "trace.jsonl").c_str(), "w");
  }
  const auto started = std::chrono::steady_clock::now();
  const double clockStart = platform::Clock::current().monotonic();
  size_t passed = 0, failed = 0;
  for (const auto& step : flow.steps) {
    if (stopRequested_) break;
    nlohmann::json report = {{"step", step.number}, {"line", step.line}, {"command", step.command}};
    if (!step.argument.is_null()) report["argument"] = step.argument;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = platform::Clock::current().monotonic();
    std::string problem = perform(step, report);
    report["outcome"] = problem.empty() ? "passed" : "failed";
    report["elapsed"] = rounded(seconds(std::chrono::steady_clock::now() - t0));
    report["clock"] = rounded(platform::Clock::current().monotonic() - c0);
    if (!problem.empty()) {
      report["error"] = problem;
      report["screen"] = screenTextList();
      report["stack"] = driver_->navigationStack();
    }
    std::fprintf(out, "%s\n", platform::jsonText(report).c_str());
    std::fflush(out);
    if (trace_) {
      std::fprintf(trace_, "%s\n", platform::jsonText(traceOf(step, report["outcome"])).c_str());
      std::fflush(trace_);
    }
    if (problem.empty()) {
      ++passed;
      continue;
    }
    ++failed;
    failure_ = flow.path.string() + ":" + std::to_string(step.line) + ": step " + std::to_string(step.number) + " (" +
               step.command + "): " + problem + "; on screen: " + screenTexts(screenTextList());
    break;
  }
  const size_t skipped = flow.steps.size() - passed - failed;
  nlohmann::json summary = {{"flow", flow.path.string()},
                            {"name", flow.setup.name},
                            {"steps", flow.steps.size()},
                            {"passed", passed},
                            {"failed", failed},
                            {"skipped", skipped},
                            {"outcome", failed ? "failed" : "passed"},
                            {"elapsed", rounded(seconds(std::chrono::steady_clock::now() - started))},
                            {"clock", rounded(platform::Clock::current().monotonic() - clockStart)}};
  if (options_.outDir) summary["out"] = options_.outDir->string();
  std::fprintf(out, "%s\n", platform::jsonText(summary).c_str());
  std::fflush(out);
  return failed == 0;
}

}  // namespace kz
