// One signed form POST to the cloud emulator over HTTPS on loopback: through the kit's HTTP
// exchange (signature, form body, headers, the shared session driven by the main run loop, the
// reply handled in place) beside a bare libcurl easy handle posting the same body with the same
// headers and TLS checks. Both keep their connection alive between iterations, as the kit does
// in use. A third leg sends the same request through the shared session alone, which splits the
// difference between the session and the layers above. The legs alternate request by
// request; the figures are each leg's median latency, and the summary gives the kit's median
// over bare libcurl's.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_BENCH=ON
//   cmake --build build/bench --target bench_http && build/bench/bench/http/bench_http
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "CloudEmulator.h"
#include "KZNetwork.h"
#include "KZNetworkBase.h"
#include "RequestSetup.h"
#include "platform/Directories.h"
#include "platform/FormEncoding.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"

namespace {

constexpr const char* kAppId = "bench-app";
constexpr const char* kAppKey = "bench-app-key";
constexpr const char* kFunction = "bench/ping";

struct Peer {
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("kz-bench-http-" + std::to_string(::getpid()));
  std::unique_ptr<kzcloud::CloudEmulator> cloud;

  Peer() {
    platform::Directories::setRoot(root / "kit");
    kzcloud::CloudEmulator::Options options;
    options.directory = root / "cloud";
    options.keepAliveSeconds = 30;  // both clients keep their connection between iterations
    cloud = std::make_unique<kzcloud::CloudEmulator>(options);
    if (!cloud->start()) throw std::runtime_error("the cloud emulator did not start");
    cloud->records().addApp(kAppId, kAppKey);
    kzcloud::FunctionSpec spec;
    spec.signedParams = {"name"};
    spec.handler = [](const kzcloud::CloudRequest&) { return kzcloud::ok({{"pong", true}}); };
    cloud->setFunction(kFunction, spec);
    platform::Settings::shared().set("KZ_CA_FILE", cloud->caFile().string());
    RequestSetup::setAppId(std::string(kAppId), std::string(kAppKey));
    RequestSetup::setHOST(cloud->baseURL());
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

const nlohmann::json& callerParams() {
  static const nlohmann::json params = {{"name", "living room lamp"}, {"deviceId", "dev-0042"}, {"page", 1}};
  return params;
}

// A signed request's description and its dictionary: caller's pairs plus the common pairs and
// their signature, made afresh for each request (the bare and session legs send its form).
std::shared_ptr<RequestSetup> signedSetup() {
  auto setup = RequestSetup::model();
  setup->functionId = kFunction;
  *setup->params = callerParams();
  setup->needSign = {"name"};
  return setup;
}
std::shared_ptr<RequestSetup> signedSetup(nlohmann::json& dictionary) {
  auto setup = signedSetup();
  dictionary = {
      {"url", *setup->serverURL}, {"method", "POST"}, {"body", *setup->params}, {"sign", setup->commonParams()}};
  return setup;
}

struct Waiter : KZNetworkBaseDelegate {
  int done = 0, failed = 0;
  bool answers(Op op) const override { return op == Op::DidSuccess || op == Op::DidFail; }
  void networkDidSuccess(KZNetworkBase&, const KZResponseInfo&) override { ++done; }
  void networkDidFail(KZNetworkBase&, const KZResponseInfo&) override { ++failed; }
};

std::map<std::string, double> gMedians;

void report(benchmark::State& state, std::vector<double>& samples, const std::string& name) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  double median = samples[samples.size() / 2];
  state.counters[name + "_median_us"] = median;
  state.counters[name + "_p90_us"] = samples[samples.size() * 9 / 10];
  gMedians[name] = median;
}

double micros(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

size_t discard(char*, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(size * count, ' ');
  return size * count;
}

// A bare libcurl easy handle posting the very body and headers the kit sends.
struct BareClient {
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  std::string body, url, ca, reply;

  BareClient() {
    nlohmann::json dictionary;
    auto setup = signedSetup(dictionary);
    auto prepared = KZNetworkBase::prepare(*setup, dictionary);
    body = prepared.form.encoded;
    url = prepared.requestURL;
    ca = peer().cloud->caFile().string();
    for (const char* header :
         {"Content-Type: application/x-www-form-urlencoded", "Host: 127.0.0.1", "Accept: application/json", "Expect:"})
      headers = curl_slist_append(headers, header);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);  // as the kit does for an IP literal
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "KZCoreSDK/1.0");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  }
  ~BareClient() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
  }
  // Closes the connection after one request and opens the next one, outside the measure.
  bool reconnect() {
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    bool ok = post();
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 0L);
    return post() && ok;
  }
  bool post() {
    reply.clear();
    CURLcode result = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return result == CURLE_OK && status == 200;
  }
};

// The three legs take turns request by request in one process, each starting first in its
// turn, so that a loaded machine weighs on all of them alike: the bare libcurl POST; the same
// body through the kit's shared session alone (no description, signature or response
// information: what the I/O thread and the hand-offs cost); the kit's signed exchange.
// The server serves each kept connection on one of its threads, and on this kind of machine
// one CPU can run far slower than another for a while: a leg whose connection's thread sat on a
// slow CPU for a whole run made its median the server's rather than its own. Every leg opens a
// new connection (untimed) every so many turns, so that all legs meet the server's threads alike.
constexpr size_t kTurnsPerConnection = 100;

void BM_SignedPost(benchmark::State& state) {
  peer();
  BareClient bare;
  auto session = KZHTTPAPISessionManager::shareSession().session();
  auto waiter = std::make_shared<Waiter>();
  auto exchange = KZNetworkBase::initWithDelegate(waiter);
  nlohmann::json sessionDictionary;
  auto sessionSetup = signedSetup(sessionDictionary);
  auto prepared = KZNetworkBase::prepare(*sessionSetup, sessionDictionary);
  const std::string sessionBody = prepared.form.encoded;

  std::map<std::string, std::vector<double>> samples;
  bool failed = false;
  auto bareLeg = [&] {
    auto start = std::chrono::steady_clock::now();
    if (!bare.post()) failed = true;
    samples["bare"].push_back(micros(start));
  };
  auto sessionPost = [&](bool closing) {
    platform::HttpRequest r;
    r.method = "POST";
    r.url = prepared.requestURL;
    r.headers = prepared.options.headers;
    r.setHeader("Content-Type", "application/x-www-form-urlencoded");
    if (closing) r.setHeader("Connection", "close");
    r.body = platform::bytesOf(sessionBody);
    r.tls = prepared.options.tls.value_or(platform::TlsOptions{});
    bool done = false;
    auto task = session->dataTask(r, nullptr, nullptr, [&](auto&&...) { done = true; });
    task->resume();
    platform::RunLoop::main().runUntil([&] { return done; }, 10);
  };
  auto sessionLeg = [&] {
    auto start = std::chrono::steady_clock::now();
    sessionPost(false);
    samples["session"].push_back(micros(start));
  };
  auto kitLeg = [&] {
    auto start = std::chrono::steady_clock::now();
    auto setup = signedSetup();
    // Built as the orchestrator builds it: the common pairs and their signature as texts.
    auto build = KZNetwork::buildUpRequestWithSetup(setup);
    int before = waiter->done + waiter->failed;
    exchange->requestWithSetup(setup, *build);
    platform::RunLoop::main().runUntil([&] { return waiter->done + waiter->failed > before; }, 10);
    samples["kit"].push_back(micros(start));
  };
  const std::function<void()> legs[] = {bareLeg, sessionLeg, kitLeg};
  size_t turn = 0;
  for (auto _ : state) {
    if (turn % kTurnsPerConnection == 0) {
      // Fresh connections for both clients (the kit and its session share one), untimed.
      if (!bare.reconnect()) failed = true;
      sessionPost(true);
      sessionPost(false);
    }
    for (size_t i = 0; i < 3; ++i) legs[(turn + i) % 3]();
    ++turn;
  }
  if (failed || waiter->failed > 0) state.SkipWithError("a request failed");
  for (auto& [name, values] : samples) report(state, values, name);
}

}  // namespace

BENCHMARK(BM_SignedPost)->UseRealTime()->Iterations(3000);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (gMedians.count("kit") && gMedians.count("bare") && gMedians.count("session")) {
    double overhead = (gMedians["kit"] / gMedians["bare"] - 1) * 100;
    std::printf(
        "median: kit %.1f us, session alone %.1f us, bare libcurl %.1f us; kit overhead %+.1f%% (target < 10%%)\n",
        gMedians["kit"], gMedians["session"], gMedians["bare"], overhead);
  }
  benchmark::Shutdown();
  return 0;
}
