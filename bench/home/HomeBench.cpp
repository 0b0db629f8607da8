// The home screen with 500 devices on a 375 x 812 screen at scale 3: the table reloaded and laid
// out, then one full frame rendered to a picture. Target: both together under 16 ms (one 60 Hz
// frame; median of the repetitions, Release build):
//   bench_home --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "KZHomeVC.h"
#include "platform/Settings.h"
#include "ui/Application.h"
#include "ui/Render.h"
#include "ui/ResourceBundle.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {

// Makes up an index reply for a given number of devices, hands it to a home controller shown in a
// window, then times reloading the table, drawing the window, or both. One function does the
// set-up and the loop for all three benchmarks, and a Part value picks which steps are timed. The
// reply is handed over once, before the loop, so building and handling it cost nothing in the
// figures. The order of set-up counts: the screen is configured before the window takes its
// bounds.
nlohmann::json indexReply(int devices) {
  // Begun as an explicit array, so that zero devices gives an empty list in the reply and not
  // null.
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < devices; ++i) {
    nlohmann::json parameters = nlohmann::json::array();
    // Devices carry one, two or three switches in turn: device 0 gets one, device 2 three, device
    // 3 one again.
    for (int p = 0; p < 1 + i % 3; ++p)
      parameters.push_back({{"key", "switch" + std::to_string(p)}, {"name", "开关" + std::to_string(p + 1)}});
    // Names alternate between Chinese and Latin text, and every fourth device, from device 0, has
    // status "0". The snapshot is JSON dumped to a string, not a nested object.
    list.push_back({{"deviceId", "dev-" + std::to_string(i)},
                    {"deviceName", (i % 2 ? "卧室空调 " : "Living room lamp ") + std::to_string(i)},
                    {"status", i % 4 ? "1" : "0"},
                    {"snapshot", nlohmann::json({{"switch0", i % 2}, {"switch1", 1}}).dump()},
                    {"controlParameter", parameters}});
  }
  return {{"code", 0},
          {"data",
           {{"devices", list},
            {"scenes", {{{"sceneName", "回家"}, {"status", "1"}}, {{"sceneName", "离家"}, {"status", "1"}}}},
            {"weather", {{"temp", "23"}, {"text", "晴"}, {"airText", "良"}, {"pm25", "35"}}}}}};
}

enum class Part { Both, Reload, Frame };

void run(benchmark::State& state, Part part) {
  platform::Settings::shared().set("KZ_SCREEN", "375x812@3");
  ui::Screen::main().reload();
  for (const char* library : {"KZCoreSDK", "KZHome"})
    ui::ResourceBundle::setLibraryFolder(
        library, std::string(KZ_BINARY_DIR) + "/" + library + "/" + library + "/KZResource.bundle");
  auto delegate = std::make_shared<ui::ApplicationDelegate>();
  auto window = ui::Window::make(ui::Screen::main().bounds());
  delegate->setWindow(window);
  ui::Application::shared().setDelegate(delegate);
  window->makeKeyAndVisible();

  auto home = std::make_shared<KZHomeVC>();
  window->setRootViewController(home);
  window->layoutIfNeeded();
  home->viewDidAppear(false);
  home->handleIndexDataWithDict(indexReply(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    if (part != Part::Frame) {
      home->tableView()->reloadData();
      // Lays out inside the timed step, so that layout work the reload leaves pending is paid for
      // in the same iteration.
      window->layoutIfNeeded();
    }
    if (part != Part::Reload) {
      // The scale matches the @3 of the screen setting above; change both together.
      auto frame = ui::render(*window, 3);
      benchmark::DoNotOptimize(frame);
    }
  }
  // The application object is shared by all the benchmarks in the process, so each run takes its
  // controller and delegate back out before the next one installs its own.
  window->setRootViewController(nullptr);
  ui::Application::shared().setDelegate(nullptr);
}
void BM_HomeReloadAndFrame(benchmark::State& state) { run(state, Part::Both); }
void BM_HomeReload(benchmark::State& state) { run(state, Part::Reload); }
void BM_HomeFrame(benchmark::State& state) { run(state, Part::Frame); }
BENCHMARK(BM_HomeReloadAndFrame)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HomeReload)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
// The run with 0 devices gives the cost of a frame without device rows, to set beside the one with
// 500.
BENCHMARK(BM_HomeFrame)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
