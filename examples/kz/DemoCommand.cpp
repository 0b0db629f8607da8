// kz demo: the kit's main job. Starts the local peers, then drives the kit as a host application
// would (initialise, log in, broker link, provision, find, bind, switch on and off, log out),
// printing each step with its duration and outcome and a summary table at the end.
// It runs inside a private network namespace (only loopback up) when it can make one, so the
// broadcasts of provisioning and scanning never leave the machine; otherwise it broadcasts on
// the loopback broadcast address.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "KZDeviceController.h"
#include "KZManager.h"
#include "KZRequest.h"
#include "KzCommand.h"
#include "KzDemoPeers.h"
#include "KzDemoScreens.h"
#include "KzLocalWorld.h"
#include "KzSession.h"
#include "platform/Format.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace kz {

namespace {

// `ok` is false both for a step that failed and for one that never ran; `detail` tells them apart:
// "ok", "skipped" or the problem's text. A skipped step keeps `ms` at 0.
struct StepResult {
  std::string name;
  bool ok = false;
  double ms = 0;
  std::string detail;
};

// Runs steps in order and latches on the first failure: after it no step body is called, so a step
// may rely on what the earlier ones set up. Each call of `run` adds one result, skipped or not, so
// a result's index is its step number less one, which `peersFailed` relies on.
class Steps {
 public:
  // Runs one step unless an earlier one failed; a step answers an empty text on success.
  bool run(const std::string& name, const std::function<std::string()>& step) {
    StepResult r;
    r.name = name;
    // Returning here also keeps the latch: `failed_` is assigned further down from the current
    // step alone, so a later success could otherwise clear it.
    if (failed_) {
      r.detail = "skipped";
      results_.push_back(r);
      return false;
    }
    // Progress goes to stderr and the outcome to the result stream. Both lines show the same
    // number because the result is added only after the second one.
    std::fprintf(stderr, "[%2zu] %-34s ...\n", results_.size() + 1, name.c_str());
    auto start = std::chrono::steady_clock::now();
    std::string problem = step();
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.ok = problem.empty();
    r.detail = r.ok ? "ok" : problem;
    failed_ = !r.ok;
    std::fprintf(resultStream(), "[%2zu] %-34s %8.0f ms  %s\n", results_.size() + 1, name.c_str(), r.ms,
                 r.ok ? "ok" : ("FAILED: " + problem).c_str());
    std::fflush(resultStream());
    results_.push_back(r);
    return r.ok;
  }
  bool failed() const { return failed_; }
  // One of the first `starts` steps (starting the peers) failed.
  bool peersFailed(size_t starts) const {
    // Skipped steps count as not ok too. With four starts, a failure at step 2 answers true; one
    // at step 7 answers false, as the first four are ok.
    for (size_t i = 0; i < results_.size() && i < starts; ++i)
      if (!results_[i].ok) return true;
    return false;
  }
  void summary() const {
    FILE* out = resultStream();
    std::fprintf(out, "\n%-4s %-34s %10s  %s\n", "step", "what", "time", "outcome");
    std::fprintf(out, "%s\n", std::string(64, '-').c_str());
    size_t passed = 0, skipped = 0;
    for (size_t i = 0; i < results_.size(); ++i) {
      const auto& r = results_[i];
      passed += r.ok;
      // The word in `detail` is the only mark of a skipped step, so a step must not answer exactly
      // "skipped" as its problem.
      skipped += !r.ok && r.detail == "skipped";
      std::fprintf(out, "%-4zu %-34s %7.0f ms  %s\n", i + 1, r.name.c_str(), r.ms,
                   r.ok ? "passed" : (r.detail == "skipped" ? "skipped" : "FAILED"));
    }
    // Passed and skipped never overlap, so the subtraction cannot wrap. If step 6 of 13 fails,
    // this prints 5 passed, 1 failed, 7 skipped.
    std::fprintf(out, "%s\n%zu passed, %zu failed, %zu skipped\n", std::string(64, '-').c_str(), passed,
                 results_.size() - passed - skipped, skipped);
    std::fflush(out);
  }

 private:
  std::vector<StepResult> results_;
  bool failed_ = false;
};

// Follows a Wi-Fi find: statuses and the found device.
class FindWatcher final : public KZFindDeviceDelegate {
 public:
  // Keeps whatever a call brings and leaves the other field as it was, so the waiting steps can
  // poll both fields.
  void findDevice(const std::optional<nlohmann::json>& d, const std::optional<platform::Error>& e) override {
    if (d) device = d;
    if (e) error = e;
  }
  // Keeps every status and not just the latest, so `saw` still finds one that was followed by
  // another before the wait looked.
  void findDeviceStatusChanged(int64_t status) override { statuses.push_back(status); }
  std::optional<nlohmann::json> device;
  std::optional<platform::Error> error;
  std::vector<int64_t> statuses;
  bool saw(int64_t status) const { return std::find(statuses.begin(), statuses.end(), status) != statuses.end(); }
};

class LinkWatcher final : public KZDeviceControllerDelegate {
 public:
  bool answers(Op op) const override { return op == Op::StatusChanged; }
  void deviceControllerStatusChanged(int64_t status, int64_t) override { statuses.push_back(status); }
  std::vector<int64_t> statuses;
};

// The literal space and colon keep the text non-empty whatever the error holds; an empty text
// would count as success in `Steps::run`.
std::string describe(const platform::Error& e) {
  return platform::format("%@ %@: %@", e.domain, e.code, e.description());
}

// Waits by running the main run loop, so callbacks delivered there can arrive and change what the
// condition reads; a plain sleep would hold them up.
bool waitFor(const std::function<bool()>& condition, double seconds) {
  return platform::RunLoop::main().runUntil(condition, seconds);
}

// Passes only if the device itself reports the new value: for 1, an answer of {"snapshot":
// {"switch": 1}} is a success, while a missing key, the text "1" or true is not, as JSON values of
// those types do not equal a number.
std::string switchDevice(const DemoIdentity& id, int value) {
  auto outcome = sendControl(id.deviceId, "switch", value, 15);
  if (outcome.error) return describe(*outcome.error);
  auto state = outcome.snapshot->value("snapshot", nlohmann::json());
  if (state.is_object() && state.contains("switch") && state["switch"] == value) return "";
  return "the snapshot does not show switch " + std::to_string(value) + ": " + platform::jsonText(*outcome.snapshot);
}

// Needs peers that still run and a work folder that stays, since the lines it prints name their
// process ids and paths inside that folder.
void printKeptPeers(const DemoPeers& peers, const DemoIdentity& id, const fs::path& work) {
  FILE* out = resultStream();
  std::fprintf(out,
               "\nThe peers keep running. To use them from this shell (the key and the token are the demo's\n"
               "own, made for this run):\n\n");
  // The values are std::string and not char pointers because several come from temporaries that
  // are gone before the loop prints them.
  const std::pair<const char*, std::string> exports[] = {
      {"KZ_BASE_URL", peers.cloudBaseURL()},
      {"KZ_CA_FILE", peers.cloudCA().string()},
      {"KZ_APP_ID", id.appId},
      {"KZ_APP_KEY", id.appKey},
      {"KZ_TOKEN", id.token},
      {"KZ_BROKER_CERT", peers.brokerCertDER().string()},
      {"KZ_BROADCAST", "127.255.255.255"},
      {"KZ_INTERFACE", "lo"},
      {"KZ_REACHABILITY", "wifi"},
      {"KZ_DATA_DIR", (work / "kit").string()},
  };
  for (const auto& [name, value] : exports) std::fprintf(out, "export %s='%s'\n", name, value.c_str());
  std::fprintf(out,
               "\nThen, for example:\n"
               "  kz request user/info\n"
               "  kz control %s switch=1\n"
               "  kz scan --product-id %s\n"
               "  KZ_WIFI_PASSWORD=any kz provision --ssid %s\n"
               "\nTo stop them and remove their folder:\n  kill",
               id.deviceId.c_str(), id.productId.c_str(), id.ssid.c_str());
  // Each id brings its own leading space, giving "kill 101 102; rm -rf '...'". The peers are
  // stopped before their folder is removed.
  for (pid_t pid : peers.pids()) std::fprintf(out, " %d", int(pid));
  std::fprintf(out, "; rm -rf '%s'\n", work.c_str());
  std::fflush(out);
}

// Peers that did not start are exit code 9; any later step that failed is 1.
int exitCodeForDemo(const Steps& steps, size_t starts) { return steps.peersFailed(starts) ? kExitPeers : kExitFailure; }

struct DemoOptions {
  bool noNetns = false;
  bool keep = false;
  bool noScreens = false;
  std::string out;
};

// The screens: every demo flow headlessly, each against fresh peers of its own, its pictures in
// a folder of the output folder.
void runScreenSteps(Steps& steps, const DemoOptions& options) {
  if (options.noScreens) return;
  // Finding no flows only prints a note; it is not a failed step and does not change the exit
  // code.
  auto flows = demoFlows();
  if (flows.empty()) {
    std::fprintf(resultStream(), "     no demo flows found (KZ_FLOWS_DIR): no screen steps\n");
    return;
  }
  const fs::path out = options.out.empty() ? newScreensFolder() : fs::path(options.out);
  // After an earlier failure the loop still goes through all flows: `run` skips each, so the
  // summary lists them as skipped. A flow switch-device.yaml shows as "screens: switch-device".
  for (const auto& flow : flows) steps.run("screens: " + flow.stem().string(), [&] { return runDemoFlow(flow, out); });
  std::fprintf(resultStream(), "\nthe screens' pictures are in %s (a folder per flow)\n", out.c_str());
}

// Order matters here: the peers start, the kit is pointed at them, the kit's steps run, pending
// work drains, the screens run, and only then are the peers stopped or left running.
int runDemo(const DemoOptions& options) {
  std::string problem;
  auto world = LocalWorld::prepare(options.noNetns, options.keep, problem);
  if (!world) return printError(kzError(kExitFailure, problem));
  const fs::path work = world->workFolder();
  std::fprintf(resultStream(), "kz demo: %s, work folder %s\n\n",
               world->isolated() ? "inside a private network namespace" : "on the loopback broadcast address",
               work.c_str());
  // Both are references into `world`, which has to outlive every step that uses them.
  const DemoIdentity& id = world->identity();
  DemoPeers& peers = world->peers();
  Steps steps;
  // Kept in a variable because its size later separates a peer that did not start from a later
  // failure in the exit code.
  const auto starts = world->startSteps();
  for (auto& [name, start] : starts) steps.run(name, start);
  // Not a step, so it runs even when a peer failed to start; the kit steps below are then skipped.
  // It has to come before the handshake, the first step to use the kit.
  world->pointKitAtPeers();

  auto& controller = KZDeviceController::sharedController();
  auto link = std::make_shared<LinkWatcher>();
  controller.registDelegate(link);

  steps.run("initialise (handshake)", [&]() -> std::string {
    // Empty until the callback comes, so a missing answer and a refused handshake give different
    // messages.
    std::optional<bool> ok;
    KZManager::sharedManager().initialWithAppId(id.appId, id.appKey, [&](bool r) { ok = r; });
    if (!waitFor([&] { return ok.has_value(); }, 40)) return "no answer";
    return *ok ? "" : "the handshake failed";
  });
  steps.run("log in", [&]() -> std::string {
    KZManager::sharedManager().loginWithToken(id.token);
    return KZRequest::hasLogin() ? "" : "not logged in";
  });
  // Only waits: the link comes up as a result of the log-in above, with no separate call to
  // connect.
  steps.run("broker link up (pinned TLS)", [&]() -> std::string {
    if (waitFor([&] { return controller.status() == KZDeviceLinkStatusConnected; }, 30)) return "";
    return "link status " + std::to_string(controller.status());
  });

  // Shared by the next two steps: the first starts the find and ends once the access point
  // exchange is answered, the second waits on the same watcher for the device.
  auto find = std::make_shared<FindWatcher>();
  steps.run("provision over the access point", [&]() -> std::string {
    controller.findWifiDevice(id.ssid, id.wifiPassword, std::nullopt, id.productId, true, find);
    if (waitFor([&] { return find->saw(KZFindDeviceStatusSoftApAnswered) || find->error.has_value(); }, 30)) {
      // The error is looked at first, so a find that got its answer and then failed still fails
      // the step.
      if (find->error) return describe(*find->error);
      return controller.findDeviceMac() == id.mac ? "" : "the device answered another MAC";
    }
    return "the device did not answer the soft-AP exchange";
  });
  nlohmann::json device;
  steps.run("find by LAN scan and cloud poll", [&]() -> std::string {
    // The find has been running since the step before, so the device may already be here and this
    // step may take almost no time.
    if (!waitFor([&] { return find->device.has_value() || find->error.has_value(); }, 60))
      return "not found within 60 s";
    controller.endFindDevice();
    if (find->error) return describe(*find->error);
    // The wait ended with a device or an error, and the error has just been ruled out, so there is
    // a device to read.
    device = *find->device;
    std::fprintf(resultStream(), "     found %s\n", platform::jsonText(device).c_str());
    // A device without an id reads as "" and fails the comparison.
    return device.value("deviceId", "") == id.deviceId ? "" : "found another device";
  });
  steps.run("bind to the user", [&]() -> std::string {
    auto error = world->bindDemoDevice();
    return error ? describe(*error) : "";
  });
  steps.run("switch on", [&] { return switchDevice(id, 1); });
  steps.run("switch off", [&] { return switchDevice(id, 0); });
  steps.run("log out (link closes)", [&]() -> std::string {
    KZManager::sharedManager().logout();
    if (waitFor([&] { return controller.status() == KZDeviceLinkStatusDisconnected; }, 15)) return "";
    return "link status " + std::to_string(controller.status());
  });
  controller.unregistDelegate(link);
  // Lets requests still under way end while the peers are there to answer them.
  KZRequest::waitForPendingWork(5);
  runScreenSteps(steps, options);

  // A failed run with --keep does not come in here: its peers are stopped below and only the
  // folder with the logs stays.
  if (options.keep && !steps.failed()) {
    world->keepFolder();
    steps.summary();
    printKeptPeers(peers, id, work);
    return 0;
  }
  // Stopped on both outcomes, and before the folder is either kept for its logs or finished with.
  peers.stop();
  steps.summary();
  if (steps.failed()) {
    world->keepFolder();
    std::fprintf(resultStream(), "the peers' logs are in %s\n", work.c_str());
    return exitCodeForDemo(steps, starts.size());
  }
  world->finish();
  return 0;
}

}  // namespace

// The options are shared with the callback because parsing fills them after this function has
// returned.
void addDemoCommand(CLI::App& kz, CommandRun& run) {
  auto o = std::make_shared<DemoOptions>();
  auto* cmd = kz.add_subcommand("demo", "Run the kit's main job against local peers, step by step");
  cmd->add_flag("--keep", o->keep,
                "Leave the peers running afterwards and print the settings (export lines) to use them with "
                "kz request, control, scan and provision; implies --no-netns");
  cmd->add_flag("--no-screens", o->noScreens, "Skip the screen steps (the demo flows run headlessly)");
  cmd->add_option("--out", o->out,
                  "Where the screen steps write their pictures (default: a new folder kz-screens-<time> here)")
      ->type_name("DIR");
  cmd->add_flag("--no-netns", o->noNetns,
                "Do not enter a private network namespace (as root the demo makes one with only lo up)");
  cmd->footer(R"(
Starts the cloud emulator (kz-cloud), mosquitto with the vendor broker plugin over TLS and a
simulated device (kz-device-sim), all on loopback, then initialises the kit, logs a user in,
brings the broker link up, provisions, finds and binds the device, switches it on and off and
logs out, printing each step with its time. Then the screen steps: each demo flow runs in a
headless kz app against fresh peers, and its pictures go to the folder the summary names.
Exits non-zero when a step fails (its logs stay).
Example:
  kz demo --keep)");
  // Choosing the command only stores the work in `run`, and the caller starts it. `run` is held by
  // reference and must outlive the parsing; the stored function holds its own share of the
  // options.
  cmd->callback([o, &run] { run = [o] { return runDemo(*o); }; });
}

}  // namespace kz
