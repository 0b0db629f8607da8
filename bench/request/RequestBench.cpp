// 1,000 distinct signed requests issued at once: through KZRequest (orchestrator, signature,
// exchange objects, the shared session driven by the main run loop, answers in place) beside the
// same 1,000 form POSTs through a bare libcurl multi handle, against the cloud emulator on
// loopback in the same run, the two taking turns round by round. The summary gives the kit's
// median wall time over bare libcurl's, each round's time, and the memory after each round of the
// kit (resident, and the heap in use), to show whether it grows with repeated rounds, and each
// leg's CPU time on the main thread.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_BENCH=ON
//   cmake --build build/bench --target bench_request && build/bench/bench/request/bench_request
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "CloudEmulator.h"
#include "KZNetworkBase.h"
#include "KZRequest.h"
#include "RequestSetup.h"
#include "platform/Directories.h"
#include "platform/FormEncoding.h"
#include "platform/Format.h"
#include "platform/HttpSession.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"

namespace {

constexpr const char* kAppId = "bench-app";
constexpr const char* kAppKey = "bench-app-key";
constexpr const char* kFunction = "bench/ping";
constexpr int kRequests = 1000;

struct Peer {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kz-bench-request-" + std::to_string(::getpid()));
  std::unique_ptr<kzcloud::CloudEmulator> cloud;

  Peer() {
    platform::Directories::setRoot(root / "kit");
    kzcloud::CloudEmulator::Options options;
    options.directory = root / "cloud";
    options.keepAliveSeconds = 30;
    // Both legs keep their connections alive between rounds; the server holds a thread for each.
    options.workerThreads = 4 * int(platform::HttpSession::kMaximumConnectionsPerHost);
    cloud = std::make_unique<kzcloud::CloudEmulator>(options);
    if (!cloud->start()) throw std::runtime_error("the cloud emulator did not start");
    cloud->records().addApp(kAppId, kAppKey);
    kzcloud::FunctionSpec spec;
    spec.signedParams = {"index"};
    spec.handler = [](const kzcloud::CloudRequest& r) { return kzcloud::ok({{"index", r.param("index")}}); };
    cloud->setFunction(kFunction, spec);
    platform::Settings::shared().set("KZ_CA_FILE", cloud->caFile().string());
    platform::Settings::shared().set("KZ_REACHABILITY", "wifi");
    RequestSetup::setHOST(cloud->baseURL());
    bool ready = false, ok = false;
    KZRequest::getReadyWithAppId(std::string(kAppId), std::string(kAppKey), [&](bool v) { ready = true, ok = v; });
    platform::RunLoop::main().runUntil([&] { return ready; }, 30);
    if (!ok) throw std::runtime_error("the handshake failed");
  }
  ~Peer() {
    cloud->stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Peer& peer() {
  static Peer p;
  return p;
}

double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

std::map<std::string, std::vector<double>> gSeconds;
// The main thread's CPU time in each round: what each leg asks of the thread that runs it,
// apart from the server and from how fast the machine runs that thread at the time.
std::map<std::string, std::vector<double>> gMainCpu;

double mainThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
std::string firstError;
std::vector<double> gResident, gHeapInUse;

// One round of the kit: 1,000 requests issued at once, timed until all are answered (the kit
// then stores the replies in its cache, off the main thread; that is outside the measure).
bool kitRound(int round) {
  int failed = 0;
  auto start = std::chrono::steady_clock::now();
  const double cpuStart = mainThreadCpuSeconds();
  int answered = 0;
  for (int i = 0; i < kRequests; ++i) {
    // Distinct parameters: distinct request keys, so none takes over another.
    KZRequest::request(
        kFunction, {{"index", i}, {"round", round}}, {"index"},
        [&](const nlohmann::json&, const std::optional<platform::Error>& error) {
          ++answered;
          if (error && failed++ == 0) firstError = platform::format("%@ %ld", error->domain, (long)error->code);
        },
        [&] { ++answered, ++failed; });
  }
  platform::RunLoop::main().runUntil([&] { return answered == kRequests; }, 120);
  gSeconds["kit"].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  gMainCpu["kit"].push_back(mainThreadCpuSeconds() - cpuStart);
  KZNetworkBase::ioQueue().sync([] {});  // the reply cache has stored this round's replies
  // The in-process emulator logs every request it receives for tests; that log is not the kit's.
  peer().cloud->clearReceivedRequests();
  // What the heap holds in use, not what the allocator keeps: returning its free memory to the
  // system (malloc_trim) here made the next round, of either leg, fault it all back in.
  gHeapInUse.push_back(double(::mallinfo2().uordblks) / (1024.0 * 1024.0));
  gResident.push_back(residentMiB());
  return failed == 0;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The same 1,000 form POSTs through a bare libcurl multi handle.
struct BareMulti {
  std::string ca = peer().cloud->caFile().string();
  CURLM* multi = curl_multi_init();
  curl_slist* headers = nullptr;
  BareMulti() {
    // The same connection limits as the kit's session, so that both legs get the same server.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, platform::HttpSession::kMaximumConnectionsPerHost);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, platform::HttpSession::kMaximumIdleConnections);
    for (const char* header :
         {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json", "Expect:"})
      headers = curl_slist_append(headers, header);
  }
  ~BareMulti() {
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
  }
  bool round(int round) {
    int failed = 0;
    auto start = std::chrono::steady_clock::now();
    const double cpuStart = mainThreadCpuSeconds();
    std::vector<std::string> bodies(kRequests);
    std::vector<CURL*> handles;
    std::string url;
    for (int i = 0; i < kRequests; ++i) {
      // The same signed body the kit sends, made the same way for each request.
      auto setup = RequestSetup::model();
      setup->functionId = kFunction;
      *setup->params = {{"index", i}, {"round", round}};
      setup->needSign = {"index"};
      nlohmann::json body = *setup->params;
      // Held in a local: iterating items() of the returned temporary would read freed memory.
      const nlohmann::json common = setup->commonParams();
      for (auto& [key, value] : common.items()) body[key] = value;
      bodies[size_t(i)] = platform::queryString(body);
      url = *setup->serverURL + kFunction;
      CURL* easy = curl_easy_init();
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);  // as the kit does for an IP literal
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");  // the kit's offer
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bodies[size_t(i)].c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_multi_add_handle(multi, easy);
      handles.push_back(easy);
    }
    int running = 1;
    while (running > 0) {
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        long status = 0;
        curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
        if (message->data.result != CURLE_OK || status != 200) ++failed;
      }
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    for (CURL* easy : handles) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    gSeconds["curl"].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    gMainCpu["curl"].push_back(mainThreadCpuSeconds() - cpuStart);
    peer().cloud->clearReceivedRequests();
    return failed == 0;
  }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The two legs take turns round by round in one process (the kit first in every other round),
// so that a loaded machine weighs on both alike. Twenty rounds also show whether the kit's
// memory levels off.
void BM_Burst1000(benchmark::State& state) {
  peer();
  BareMulti bare;
  int round = 0;
  bool ok = true;
  for (auto _ : state) {
    if (round % 2 == 0)
      ok = kitRound(round) && bare.round(round) && ok;
    else
      ok = bare.round(round) && kitRound(round) && ok;
    ++round;
  }
  if (!ok) state.SkipWithError(("a request failed: " + firstError).c_str());
  state.counters["kit_ms"] = median(gSeconds["kit"]) * 1000;
  state.counters["curl_ms"] = median(gSeconds["curl"]) * 1000;
  state.counters["resident_MiB"] = gResident.empty() ? 0 : gResident.back();
}

BENCHMARK(BM_Burst1000)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gSeconds["kit"].empty() && !gSeconds["curl"].empty()) {
    std::printf("KZRequest / bare libcurl multi, median wall time of 1,000 requests: %.1f ms / %.1f ms = %.2f\n",
                median(gSeconds["kit"]) * 1000, median(gSeconds["curl"]) * 1000,
                median(gSeconds["kit"]) / median(gSeconds["curl"]));
  }
  if (!gMainCpu["kit"].empty() && !gMainCpu["curl"].empty()) {
    std::printf("main thread CPU, median per round: KZRequest %.1f ms, libcurl multi %.1f ms = %.2f\n",
                median(gMainCpu["kit"]) * 1000, median(gMainCpu["curl"]) * 1000,
                median(gMainCpu["kit"]) / median(gMainCpu["curl"]));
  }
  for (const auto& [leg, seconds] : gSeconds) {
    std::printf("%s ms per round:", leg == "kit" ? "KZRequest" : "libcurl multi");
    for (double s : seconds) std::printf(" %.0f", s * 1000);
    std::printf("\n");
  }
  std::printf("resident MiB after each KZRequest round:");
  for (double r : gResident) std::printf(" %.1f", r);
  std::printf("\nheap in use, MiB, after each KZRequest round:");
  for (double r : gHeapInUse) std::printf(" %.1f", r);
  std::printf("\n");
  return 0;
}
