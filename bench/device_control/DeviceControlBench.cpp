// Control round trip on loopback: a "control" command published until its
// promise settles (the device's ack, then its snapshot, came back through the
// vendor broker), through the kit's broker link over pinned TLS, beside the
// same round trip made by a bare libmosquitto client over TLS to the same
// broker and device. The two take turns in one process; the run reports each
// one's p50, p90 and p99 in milliseconds and the kit's p50 and p90 over the bare client's.
// Each leg has a user and a device of its own: the broker hands a device's answers to every
// app client of its owner, so with one user each client would also take the other's answers
// (work in the other's window, and a trip ended by the other's snapshot).
// The kit reports each answered command to the cloud, as it does for a host application: to the
// cloud emulator on loopback, waited for after each kit window, before the next window. KZ_BENCH_NO_REPORT=1 answers
// each report at once without a request, which leaves the round trip alone.
//   cmake --build build/bench --target bench_device_control &&
//   build/bench/bench/device_control/bench_device_control
#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "CloudEmulator.h"
#include "KZConfig_Private.h"
#include "KZDeviceCloud.h"
#include "KZDeviceController.h"
#include "KZDeviceControllerState.h"
#include "KZRequest.h"
#include "MQTTManager.h"
#include "Mosquitto.h"
#include "MqttDevice.h"
#include "TempRoot.h"
#include "VendorBroker.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kToken = "bench-token";
constexpr const char* kDevice = "bench-dev";
constexpr const char* kBareToken = "bench-bare-token";
constexpr const char* kBareDevice = "bench-bare-dev";
constexpr const char* kSecret = "bench-secret";

struct Peers {
  kztest::TempRoot root;
  kztest::TempDir dir;
  kzdevtest::VendorBroker vendor{dir.path()};
  kztest::Mosquitto* broker = &vendor.mosquitto();
  std::unique_ptr<kzsim::MqttDevice> device, bareDevice;
  std::unique_ptr<kzcloud::CloudEmulator> cloud;
  kzcloud::ClientRecord client;

  Peers() {
    kzcloud::CloudEmulator::Options options;
    options.directory = dir.path() / "cloud";
    cloud = std::make_unique<kzcloud::CloudEmulator>(options);
    if (!cloud->start()) throw std::runtime_error("the cloud emulator did not start");
    cloud->records().addApp("bench-app", "bench-key");
    cloud->records().addUser({"bench-user", kToken, "bench"});
    client = cloud->records().issueClient("bench-app");
    vendor.addToken(kToken, "bench-user");
    vendor.addDevice(kDevice, "bench-user", kSecret);
    vendor.addToken(kBareToken, "bench-bare-user");
    vendor.addDevice(kBareDevice, "bench-bare-user", kSecret);
    kzsim::MqttOptions mqtt;
    mqtt.port = broker->port();
    mqtt.secret = kSecret;
    device = std::make_unique<kzsim::MqttDevice>(kDevice, mqtt);
    bareDevice = std::make_unique<kzsim::MqttDevice>(kBareDevice, mqtt);
    if (!device->start() || !bareDevice->start()) throw std::runtime_error("a simulated device could not log in");
  }
  static Peers& shared() {
    static Peers peers;  // destroyed at exit, which stops the broker
    return peers;
  }
};

struct Percentiles {
  double p50 = 0, p90 = 0, p99 = 0;
};

Percentiles percentiles(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  auto at = [&](size_t percent) { return ms[std::min(ms.size() - 1, ms.size() * percent / 100)]; };
  return {at(50), at(90), at(99)};
}

nlohmann::json command(int64_t id, int power) {
  return {{"messageId", id},
          {"protocolVersion", "1.0.0"},
          {"senderId", "bench-app"},
          {"receiveId", kBareDevice},
          {"command", {{"power", power}}}};
}

// The bare client: app login with the token, publish "control", wait for the
// device's snapshot.
struct BareClient {
  mosquitto* mosq = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  int snapshots = 0;
  bool connected = false;

  explicit BareClient(Peers& peers) {
    mosquitto_lib_init();
    mosq = mosquitto_new("bench-bare", true, this);
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_username_pw_set(mosq, "kzapp", kBareToken);
    mosquitto_tls_set(mosq, peers.broker->certificates().selfSignedCert.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_connect_callback_set(mosq, [](mosquitto*, void* self, int rc) {
      auto* client = static_cast<BareClient*>(self);
      std::lock_guard lock(client->mutex);
      client->connected = rc == 0;
      client->changed.notify_all();
    });
    mosquitto_message_callback_set(mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* client = static_cast<BareClient*>(self);
      if (std::string(m->topic) != "snapshot") return;
      std::lock_guard lock(client->mutex);
      ++client->snapshots;
      client->changed.notify_all();
    });
    mosquitto_connect(mosq, "127.0.0.1", peers.broker->tlsSelfSignedPort(), 30);
    mosquitto_loop_start(mosq);
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return connected; });
  }
  ~BareClient() {
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, true);
    mosquitto_destroy(mosq);
  }
  bool roundTrip(int64_t id, int power) {
    int before;
    {
      std::lock_guard lock(mutex);
      before = snapshots;
    }
    const std::string payload = command(id, power).dump();
    mosquitto_publish(mosq, nullptr, "control", int(payload.size()), payload.data(), 0, false);
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return snapshots > before; });
  }
};

// Both round trips in one process, taking turns command by command (the kit
// first in every other pair), so that a loaded machine weighs on both alike.
// Only the round trip is timed: what the kit does after the answer (its report
// to the cloud) runs between the timed windows.
void BM_ControlRoundTrip(benchmark::State& state) {
  auto& peers = Peers::shared();
  BareClient client(peers);
  if (!client.connected) return state.SkipWithError("the bare client could not log in");

  auto derPath = peers.dir.path() / "KZCRT.der";
  const auto& der = peers.broker->certificates().selfSignedDER;
  std::ofstream(derPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(der.data()), std::streamsize(der.size()));
  auto& settings = platform::Settings::shared();
  settings.set("KZ_REACHABILITY", "wifi");
  settings.set("KZ_BROKER_CERT", derPath.string());
  settings.set("KZ_BASE_URL", peers.cloud->baseURL());
  settings.set("KZ_CA_FILE", peers.cloud->caFile().string());
  auto& config = KZConfig_Private::sharedConfig();
  config.setAppId("bench-app");
  config.setAppKey("bench-key");
  config.setClientId(peers.client.clientId);
  config.setClientKey(peers.client.clientKey);
  config.setToken(kToken);
  config.setLiveServerUrl("127.0.0.1:" + std::to_string(peers.broker->tlsSelfSignedPort()));
  // The kit's own road to the cloud, counting the reports that have come back.
  size_t reportsBack = 0, reportsFailed = 0;
  KZDeviceCloud::setRequestHandler([&](const std::string& functionId, const nlohmann::json& params,
                                       const std::vector<std::string>& signKeys, const KZDeviceCloud::DidFinish&,
                                       const KZDeviceCloud::DidCancel&) {
    if (std::getenv("KZ_BENCH_NO_REPORT")) {  // NOLINT(concurrency-mt-unsafe): nothing sets the environment
      ++reportsBack;
      return;
    }
    KZRequest::request(
        functionId, params, signKeys,
        [&](const nlohmann::json&, const std::optional<platform::Error>& error) {
          ++reportsBack;
          if (error) ++reportsFailed;
        },
        [&] {
          ++reportsBack;
          ++reportsFailed;
        });
  });
  auto manager = MQTTManager::launchManager();
  auto controller = KZDeviceControllerAccess::makeWithLink(manager);
  auto& loop = platform::RunLoop::current();
  loop.runUntil([] { return false; },
                0.2);  // the reachability monitor's first report
  controller->connect();
  if (!loop.runUntil([&] { return controller->status() == 2; }, 20)) return state.SkipWithError("no broker link");

  std::vector<double> bareMs, kitMs;
  int64_t id = 1;
  int power = 0;
  auto bareTrip = [&] {
    const auto start = Clock::now();
    if (!client.roundTrip(id, int(id % 2))) return false;
    bareMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ++id;
    return true;
  };
  auto kitTrip = [&] {
    const auto start = Clock::now();
    auto promise =
        controller->publishJsonObject(nlohmann::json{{"command", {{"power", power}}}, {"receiveId", kDevice}}, 2);
    loop.runUntil([&] { return !promise.isPending(); }, 10);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!promise.isResolved()) return false;
    kitMs.push_back(ms);
    power ^= 1;
    // The command's after-work (its report to the cloud), outside the window and done before the
    // next window of either leg. Done just before the kit's next window instead, it always came
    // between a pause of the broker and device (idle while the report went to the cloud) and a
    // kit command, never a bare one, so that the kit's trip alone paid the peers' wake-up (p50
    // 1.4-1.5x of bare that way, 1.1-1.2x this way); and a report still in flight during a bare
    // window loaded the bare leg alone.
    if (!loop.runUntil([&] { return reportsBack == kitMs.size(); }, 10)) return false;
    while (loop.runOnce(0)) {
    }
    return true;
  };
  bool kitFirst = false;
  for (auto _ : state) {
    bool ok = kitFirst ? kitTrip() && bareTrip() : bareTrip() && kitTrip();
    if (!ok) return state.SkipWithError("a command was not answered within its time");
    kitFirst = !kitFirst;
  }
  loop.runUntil([&] { return reportsBack == kitMs.size(); }, 10);
  controller->disconnect();
  loop.runUntil([&] { return controller->status() == 0; }, 5);
  KZDeviceCloud::setRequestHandler(nullptr);
  if (reportsFailed > 0) return state.SkipWithError("reports to the cloud failed");

  const auto bare = percentiles(bareMs), kit = percentiles(kitMs);
  state.counters["bare_p50_ms"] = bare.p50;
  state.counters["bare_p90_ms"] = bare.p90;
  state.counters["bare_p99_ms"] = bare.p99;
  state.counters["kit_p50_ms"] = kit.p50;
  state.counters["kit_p90_ms"] = kit.p90;
  state.counters["kit_p99_ms"] = kit.p99;
  state.counters["kit_over_bare_p50"] = kit.p50 / bare.p50;
  state.counters["kit_over_bare_p90"] = kit.p90 / bare.p90;
  std::printf(
      "control round trip, %zu pairs alternated: p50 bare %.3f ms, kit %.3f ms, kit/bare %.2f; "
      "p90 bare %.3f ms, kit %.3f ms, kit/bare %.2f\n",
      kitMs.size(), bare.p50, kit.p50, kit.p50 / bare.p50, bare.p90, kit.p90, kit.p90 / bare.p90);
}

BENCHMARK(BM_ControlRoundTrip)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
