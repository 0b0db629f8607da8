// What a log line costs the thread that writes it, with logging switched on: the rolling file
// and the console (sent to /dev/null here) as the host application gets them. CPU time is the
// calling thread's alone; the writing itself happens elsewhere for every line but errors.
//   cmake --build build/bench --target bench_log && build/bench/bench/log/bench_log
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "KZLog.h"
#include "TempRoot.h"

namespace {

// A request's line: about what the request road writes for each cloud call.
const std::string kPrefix = "https://127.0.0.1:8443/api/device/control/";
const std::string kPairs =
    "appId=bench-app&clientId=bench-kit&deviceId=5f0e1c2a-77aa-4bd0-a1b2-c3d4e5f60718&messageId=123456789&"
    "timestamp=1700000000&topic=snapshot&kz-token=********";

void logOnce() {
  static kztest::TempRoot* root = [] {
    // The console sink writes to stderr; keep the benchmark's own report readable.
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    auto* r = new kztest::TempRoot();
    KZLog::configureLogSystem();
    return r;
  }();
  (void)root;
}

void BM_InfoLine(benchmark::State& state) {
  logOnce();
  for (auto _ : state) KZLOG(3, "functionId: %@, request url:%@, request params:%@", "device/control", kPrefix, kPairs);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InfoLine);

// An error line returns only once it is written.
void BM_ErrorLine(benchmark::State& state) {
  logOnce();
  for (auto _ : state) KZLOG(1, " ----- report mqtt send success failed --- %@", kPairs);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ErrorLine);

}  // namespace

BENCHMARK_MAIN();
