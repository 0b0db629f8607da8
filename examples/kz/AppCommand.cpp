// kz app: the kit's screens as a desktop application. It registers both modules' routes, shows
// the home screen in a phone-sized window and runs against the cloud, broker and devices its
// settings name; with none, it starts the local peers as kz demo does and logs the demo user in.
// With --flow it runs a flow file against the same application, in the window (real time) or
// headless (the manual clock), and exits with the flow's outcome.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "FlowFile.h"
#include "FlowRunner.h"
#include "KzAppScreens.h"
#include "KzCommand.h"
#include "KzLocalWorld.h"
#include "KzSession.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "platform/WifiInfo.h"
#include "ui/Screen.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

// The build says which screen modules kz links (not __has_include: a compiler cache keyed on the
// headers that existed would keep an object made before a module's header appeared).
#ifdef KZ_APP_HAS_HOME
#include "KZHomeRouter.h"
#endif
#ifdef KZ_APP_HAS_DEVICEBIND
#include "KZDeviceBindRouter.h"
#endif

namespace fs = std::filesystem;

namespace kz {

namespace {

// What a host application does once at start: each module registers its route. Answers the
// modules registered, for the terminal.
std::string registerModuleRoutes() {
  std::string modules;
#ifdef KZ_APP_HAS_HOME
  KZHomeRouter::regist();
  modules += "home";
#endif
#ifdef KZ_APP_HAS_DEVICEBIND
  KZDeviceBindRouter::regist();
  modules += modules.empty() ? "devicebind" : ", devicebind";
#endif
  return modules.empty() ? "none (stand-in screens)" : modules;
}

struct AppOptions {
  std::string flow;
  bool headless = false;
  std::string out;
  bool noNetns = false;
};

// The manual clock, continuing from the real one: timers already set keep their dates, and the
// wall clock stays today's (the cloud checks request times).
void useManualClock() {
  platform::RealClock real;
  platform::Clock::install(std::make_shared<platform::ManualClock>(real.now(), real.monotonic()));
}

// A desktop window can be had: tried with a throwaway window before any peer starts.
bool canOpenWindow() {
  auto probe = ui::Window::make(ui::Screen::main().bounds());
  return ui::WindowHost::open(probe, {.title = "kz app"}) != nullptr;
}

void say(const std::string& text) {
  std::fprintf(stderr, "kz app: %s\n", text.c_str());
  std::fflush(stderr);
}

// Brings the kit up against local peers it starts; the world, or nothing with the exit code.
std::unique_ptr<LocalWorld> startLocalWorld(const AppOptions& o, const FlowSetup& setup, int& exitCode) {
  std::string problem;
  auto world = LocalWorld::prepare(o.noNetns, false, problem);
  if (!world) {
    exitCode = printError(kzError(kExitFailure, problem));
    return nullptr;
  }
  world->setDeviceControl(setup.deviceControl);
  world->setDeviceBound(setup.deviceBound);
  world->setEmptyHome(setup.emptyHome);
  say(std::string("no cloud is set (KZ_BASE_URL): starting the local peers ") +
      (world->isolated() ? "inside a private network namespace" : "on loopback") + ", work folder " +
      world->workFolder().string());
  for (auto& [name, start] : world->startSteps()) {
    if (auto failure = start(); !failure.empty()) {
      world->keepFolder();
      std::string message = name;
      message.append(": ").append(failure).append(" (logs in ").append(world->workFolder().string()).append(")");
      exitCode = printError(kzError(kExitPeers, message));
      return nullptr;
    }
  }
  world->pointKitAtPeers();
  // The phone is on the home network, whose name the binding screens offer (a flow's setWifi
  // changes it).
  platform::WifiInfo::Fake wifi;
  wifi.interfaces = {platform::Settings::shared().value("KZ_INTERFACE", "lo")};
  wifi.ssid = world->identity().ssid;
  platform::WifiInfo::shared().setFake(wifi);
  const auto pids = world->peers().pids();
  say("started the cloud emulator (pid " + std::to_string(pids[0]) + ", " + world->peers().cloudBaseURL() +
      "), mosquitto with the vendor broker plugin over TLS (pid " + std::to_string(pids[1]) +
      "), the simulated Wi-Fi device " + world->identity().deviceId + " (pid " + std::to_string(pids[2]) +
      ") and the simulated ZigBee gateway " + world->identity().gatewayId + " (pid " + std::to_string(pids[3]) +
      "); the phone's Wi-Fi is \"" + world->identity().ssid + "\"");
  return world;
}

int runApp(const AppOptions& o) {
  std::optional<Flow> flow;
  if (!o.flow.empty()) {
    std::string error;
    flow = loadFlow(o.flow, error);
    if (!flow) return printError(kzError(kExitUsage, error));
  }
  if (o.headless && !flow) return usageError("--headless runs a flow: give --flow FILE");
  if (!o.out.empty() && !flow) return usageError("--out keeps what a flow shows: give --flow FILE");
  ui::Screen::main().reload();  // KZ_SCREEN, also from --screen
  if (!o.headless && !canOpenWindow())
    return printError(kzError(kExitFailure,
                              "cannot open a window (no display: DISPLAY or WAYLAND_DISPLAY unset, or SDL found no "
                              "video driver); run a flow without one: kz app --flow FILE --headless"));

  // The kit, against the settings' cloud or against local peers.
  int exitCode = kExitOk;
  std::unique_ptr<LocalWorld> world;
  KitSettings kit;
  if (platform::Settings::shared().value("KZ_BASE_URL").empty()) {
    world = startLocalWorld(o, flow ? flow->setup : FlowSetup{}, exitCode);
    if (!world) return exitCode;
    kit = {world->identity().appId, world->identity().appKey, world->identity().token};
  } else if (auto error = readKitSettings(kit, true)) {
    return printError(*error);
  }
  auto fail = [&](const platform::Error& error) {
    if (world) {
      world->keepFolder();
      say("the peers' logs are in " + world->workFolder().string());
    }
    return printError(error);
  };
  if (auto error = initialiseKit(kit)) return fail(*error);
  if (auto error = connectBrokerLink(kit)) return fail(*error);
  const std::string modules = registerModuleRoutes();
  say("logged in" + (world ? " as the demo user " + world->identity().uid : std::string()) + "; modules: " + modules);

  auto app = AppScreens::make();
  FlowRunOptions run;
  run.out = resultStream();
  if (!o.out.empty()) run.outDir = fs::path(o.out);
  if (world) {
    run.cloudLog = world->cloudCallLog();
    run.brokerLog = world->brokerMessageLog();
  }
  std::unique_ptr<ui::WindowHost> host;
  if (!o.headless) {
    host = ui::WindowHost::open(app->window(), {.title = "kz app"});
    if (!host) return fail(kzError(kExitFailure, "the window could not be opened; try --headless with a flow"));
    run.host = host.get();
  }

  if (flow) {
    run.headless = o.headless;
    if (o.headless) useManualClock();
    FlowRunner runner(*app, run);
    exitCode = runner.run(*flow) ? kExitOk : kExitFailure;
    if (o.headless) platform::Clock::install(nullptr);
    if (exitCode != kExitOk) exitCode = fail(kzError(kExitFailure, runner.failure()));
  } else {
    say(world ? "close the window (or press Ctrl-C) to stop; the peers stop with kz"
              : "close the window (or press Ctrl-C) to stop");
    host->run();
    say("the window was closed");
  }
  host.reset();
  if (world && exitCode == kExitOk) world->finish();
  return exitCode;
}

}  // namespace

void addAppCommand(CLI::App& kz, CommandRun& run) {
  auto o = std::make_shared<AppOptions>();
  auto* cmd = kz.add_subcommand("app", "Show the kit's screens in a window, or run a flow file against them");
  cmd->add_option("--flow", o->flow, "A flow file (YAML) to run against the screens")->type_name("FILE");
  cmd->add_flag("--headless", o->headless, "No window: run the flow on the manual clock (needs --flow)");
  cmd->add_option("--out", o->out, "Keep a PNG per screenshot and trace.jsonl of the flow here")->type_name("DIR");
  cmd->add_flag("--no-netns", o->noNetns, "With the local peers: do not enter a private network namespace");
  cmd->footer(R"(
Registers the home and binding modules' routes and shows "kz://home/index" in a phone-sized
window (--screen 375x812@2 or KZ_SCREEN). Without KZ_BASE_URL it starts the local peers as kz
demo does (cloud emulator, mosquitto with the plugin over TLS, simulated device) and logs the
demo user in; they stop with kz. A flow prints one JSON line per step and a summary; a failed
step exits 1 naming the file, line and step.
Flow commands: launch, tapOn, longPressOn, inputText, pressReturn, eraseText, swipe, scroll,
back, waitFor, assertVisible, assertNotVisible, assertNotice, setWifi, setLocation, advance,
screenshot, stopApp (README, "Flows").
Example:
  kz app --flow examples/kz/flows/switch-device.yaml --headless --out shots)");
  cmd->callback([o, &run] { run = [o] { return runApp(*o); }; });
}

}  // namespace kz
