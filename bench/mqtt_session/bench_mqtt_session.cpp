// End-to-end MQTT rates through one mosquitto on loopback, 1 KiB payloads: this kit's session
// (QoS 0; QoS 1 and 2 with the SQLite flow store and with the in-memory store) beside
// libmosquitto and Paho C doing the same work with the same in-flight limit (17, the session's
// window), Paho also with its file persistence, which is the fair peer of the SQLite store: the
// same durability class (a message is on disk before it goes out; nothing is forced to the
// platter per message). Each round publishes kMessages and ends when a libmosquitto subscriber
// has received all of them and every publish has completed. The legs of one QoS take turns
// round by round in one process, so that a loaded machine weighs on all of them alike; the
// figures are each leg's median rate and the kit's rates over Paho's with persistence.
//
// Where the session's own design bounds the figure: at most 17 QoS 1/2 messages are in flight,
// so a rate is 17 per round trip at best; and a message published while the window is full is
// queued and sent only at the next 1.0 s flow tick, so a burst beyond the window drains at
// 17 messages a second. The benchmark therefore publishes the next message from the delivery
// callback, as an application wanting throughput would. With the SQLite store a flow is
// committed before its packet goes out: one commit per QoS 1 message (its deletion after the
// PUBACK rides in the next commit) and two per QoS 2 message (the PUBREC's change as well).
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_BENCH=ON
//   cmake --build build/bench --target bench_mqtt_session && build/bench/bench/mqtt_session/bench_mqtt_session
// KZ_BENCH_ROUNDS sets the rounds per QoS (default 7).
#include <MQTTAsync.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include "FreePort.h"
#include "KZMQTTCoreDataPersistence.h"
#include "KZMQTTInMemoryPersistence.h"
#include "KZMQTTSession.h"
#include "platform/Directories.h"
#include "platform/RunLoop.h"

namespace {

constexpr int kMessages = 2000;
constexpr int kInFlight = 17;  // the session's window: maxWindowSize 16 plus the one the test lets through
const std::vector<uint8_t> kPayload(1024, 0x42);

// One mosquitto for the whole run, on a loopback port of its own.
struct Broker {
  std::filesystem::path dir;
  int port = 0;
  pid_t pid = -1;
  Broker() {
    dir = std::filesystem::temp_directory_path() / ("kz-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    port = kztest::freePort();
    std::ofstream(dir / "mosquitto.conf") << (::geteuid() == 0 ? "user root\n" : "") << "listener " << port
                                          << " 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\n";
    pid = ::fork();
    if (pid == 0) {
      ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", (dir / "mosquitto.conf").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 500; ++i) {  // until it listens, 5 s at most
      auto* probe = mosquitto_new(nullptr, true, nullptr);
      bool up = mosquitto_connect(probe, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS;
      mosquitto_destroy(probe);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("mosquitto did not start");
  }
  ~Broker() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(dir);
  }
};

// Counts what arrives on the current topic.
struct Subscriber {
  mosquitto* mosq;
  std::atomic<int> received{0};
  std::mutex m;
  std::string topic;
  explicit Subscriber(int port) {
    mosq = mosquitto_new("kz-bench-sub", true, this);
    mosquitto_message_callback_set(mosq, [](mosquitto*, void* self, const mosquitto_message* msg) {
      auto* s = static_cast<Subscriber*>(self);
      std::lock_guard lock(s->m);
      if (s->topic == msg->topic) s->received++;
    });
    mosquitto_connect(mosq, "127.0.0.1", port, 60);
    mosquitto_subscribe(mosq, nullptr, "bench/#", 2);
    mosquitto_loop_start(mosq);
  }
  ~Subscriber() {
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
  }
  std::string next() {
    static int run = 0;
    std::lock_guard lock(m);
    topic = "bench/" + std::to_string(++run);
    received = 0;
    return topic;
  }
};

Broker& broker() {
  static Broker b;
  return b;
}
Subscriber& subscriber() {
  static Subscriber s(broker().port);
  return s;
}

void waitReceived(int n) {
  while (subscriber().received.load() < n) std::this_thread::yield();
}

// One way of publishing: connected once, then a round of kMessages at a time.
struct Leg {
  std::string name;
  std::function<void()> round;
  std::function<void()> close;
  std::vector<double> rates;  // messages per second, one per round
};

// ---- this kit ----
struct Gate : KZMQTTSessionDelegate {
  std::function<void()> onDelivered;
  void messageDelivered(KZMQTTSession&, uint16_t) override {
    if (onDelivered) onDelivered();
  }
};

Leg kitLeg(const std::string& name, int qos, std::shared_ptr<KZMQTTPersistence> store) {
  static bool rooted = false;
  if (!rooted) {
    platform::Directories::setRoot(broker().dir / "kit");
    rooted = true;
  }
  auto session = KZMQTTSession::initWithClientId("kz-bench-" + name, {}, {}, 60, true);
  session->persistence = std::move(store);
  auto gate = std::make_shared<Gate>();
  session->delegate = gate;
  if (!session->connectAndWaitToHost("127.0.0.1", uint32_t(broker().port), false, 10))
    throw std::runtime_error(name + ": no connection");
  auto& loop = platform::RunLoop::current();
  // The subscriber counts on its own thread, which does not wake this run loop: poll it as
  // the other clients' loops do, rather than wait for the run loop's 50 ms look-again.
  auto spin = [&loop](const std::function<bool()>& finished) {
    while (!finished()) loop.runOnce(0);
  };
  auto round = [session, gate, qos, spin] {
    const std::string topic = subscriber().next();
    int sent = 0, done = 0;
    if (qos == 0) {
      for (; sent < kMessages; ++sent) session->publishData(kPayload, topic, false, 0);
      spin([&] { return subscriber().received.load() >= kMessages; });
      return;
    }
    // The application keeps the window full, publishing the next message as one completes.
    gate->onDelivered = [&] {
      ++done;
      if (sent < kMessages) session->publishData(kPayload, topic, false, uint8_t(qos)), ++sent;
    };
    for (; sent < kInFlight; ++sent) session->publishData(kPayload, topic, false, uint8_t(qos));
    spin([&] { return done >= kMessages && subscriber().received.load() >= kMessages; });
    gate->onDelivered = nullptr;
  };
  auto close = [session, &loop] {
    session->close();
    loop.runUntil([&] { return session->status() == KZMQTTSessionStatusClosed; }, 5);
  };
  return {name, round, close, {}};
}

// ---- libmosquitto ----
Leg mosquittoLeg(const std::string& name, int qos) {
  struct Client {
    mosquitto* mosq = nullptr;
    std::counting_semaphore<kInFlight> window{kInFlight};
  };
  auto client = std::make_shared<Client>();
  client->mosq = mosquitto_new(("kz-bench-" + name).c_str(), true, client.get());
  mosquitto_max_inflight_messages_set(client->mosq, kInFlight);
  mosquitto_publish_callback_set(client->mosq,
                                 [](mosquitto*, void* self, int) { static_cast<Client*>(self)->window.release(); });
  mosquitto_connect(client->mosq, "127.0.0.1", broker().port, 60);
  mosquitto_loop_start(client->mosq);
  auto round = [client, qos] {
    const std::string topic = subscriber().next();
    for (int i = 0; i < kMessages; ++i) {
      client->window.acquire();
      mosquitto_publish(client->mosq, nullptr, topic.c_str(), int(kPayload.size()), kPayload.data(), qos, false);
    }
    for (int i = 0; i < kInFlight; ++i) client->window.acquire();  // every publish completed
    for (int i = 0; i < kInFlight; ++i) client->window.release();
    waitReceived(kMessages);
  };
  auto close = [client] {
    mosquitto_disconnect(client->mosq);
    mosquitto_loop_stop(client->mosq, false);
    mosquitto_destroy(client->mosq);
  };
  return {name, round, close, {}};
}

// ---- Paho C (asynchronous client), with or without its file persistence ----
Leg pahoLeg(const std::string& name, int qos, bool persistence) {
  struct Client {
    MQTTAsync handle = nullptr;
    std::counting_semaphore<kInFlight> window{kInFlight};
    std::binary_semaphore connected{0};
    MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
  };
  auto client = std::make_shared<Client>();
  std::string directory = (broker().dir / ("paho-" + name)).string();
  std::filesystem::create_directories(directory);
  MQTTAsync_create(&client->handle, ("tcp://127.0.0.1:" + std::to_string(broker().port)).c_str(),
                   ("kz-bench-" + name).c_str(),
                   persistence ? MQTTCLIENT_PERSISTENCE_DEFAULT : MQTTCLIENT_PERSISTENCE_NONE,
                   persistence ? directory.data() : nullptr);
  MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
  options.keepAliveInterval = 60;
  options.cleansession = 1;
  options.maxInflight = kInFlight;
  options.context = client.get();
  options.onSuccess = [](void* context, MQTTAsync_successData*) { static_cast<Client*>(context)->connected.release(); };
  MQTTAsync_connect(client->handle, &options);
  client->connected.acquire();
  client->response.context = client.get();
  client->response.onSuccess = [](void* self, MQTTAsync_successData*) { static_cast<Client*>(self)->window.release(); };
  client->response.onFailure = [](void* self, MQTTAsync_failureData*) { static_cast<Client*>(self)->window.release(); };
  auto round = [client, qos] {
    const std::string topic = subscriber().next();
    for (int i = 0; i < kMessages; ++i) {
      client->window.acquire();
      MQTTAsync_send(client->handle, topic.c_str(), int(kPayload.size()), kPayload.data(), qos, 0, &client->response);
    }
    for (int i = 0; i < kInFlight; ++i) client->window.acquire();
    for (int i = 0; i < kInFlight; ++i) client->window.release();
    waitReceived(kMessages);
  };
  auto close = [client] {
    MQTTAsync_disconnectOptions disconnect = MQTTAsync_disconnectOptions_initializer;
    MQTTAsync_disconnect(client->handle, &disconnect);
    MQTTAsync_destroy(&client->handle);
  };
  return {name, round, close, {}};
}

std::map<std::string, double> gMedianRates;

void runLegs(benchmark::State& state, std::vector<Leg> legs) {
  int rounds = 0;
  for (auto _ : state) {
    // Each round runs every leg once, starting with a different one each time.
    for (size_t i = 0; i < legs.size(); ++i) {
      Leg& leg = legs[(size_t(rounds) + i) % legs.size()];
      auto start = std::chrono::steady_clock::now();
      leg.round();
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      leg.rates.push_back(kMessages / seconds);
    }
    ++rounds;
  }
  for (auto& leg : legs) {
    leg.close();
    std::sort(leg.rates.begin(), leg.rates.end());
    double median = leg.rates[leg.rates.size() / 2];
    gMedianRates[leg.name] = median;
    state.counters[leg.name] = median;
  }
}

int rounds() {
  const char* text = std::getenv("KZ_BENCH_ROUNDS");  // NOLINT(concurrency-mt-unsafe): read only
  return text ? std::max(1, std::atoi(text)) : 7;
}

void BM_QoS0(benchmark::State& state) {
  runLegs(state, {kitLeg("kit-qos0", 0, std::make_shared<KZMQTTInMemoryPersistence>()),
                  mosquittoLeg("mosquitto-qos0", 0), pahoLeg("paho-qos0", 0, false)});
}

std::shared_ptr<KZMQTTPersistence> sqliteStore() {
  auto store = std::make_shared<KZMQTTCoreDataPersistence>();
  store->setPersistent(true);
  return store;
}

void BM_QoS1(benchmark::State& state) {
  runLegs(state,
          {kitLeg("kit-sqlite-qos1", 1, sqliteStore()),
           kitLeg("kit-memory-qos1", 1, std::make_shared<KZMQTTInMemoryPersistence>()),
           mosquittoLeg("mosquitto-qos1", 1), pahoLeg("paho-qos1", 1, false), pahoLeg("paho-file-qos1", 1, true)});
}

void BM_QoS2(benchmark::State& state) {
  runLegs(state,
          {kitLeg("kit-sqlite-qos2", 2, sqliteStore()),
           kitLeg("kit-memory-qos2", 2, std::make_shared<KZMQTTInMemoryPersistence>()),
           mosquittoLeg("mosquitto-qos2", 2), pahoLeg("paho-qos2", 2, false), pahoLeg("paho-file-qos2", 2, true)});
}

}  // namespace

BENCHMARK(BM_QoS0)->Iterations(rounds())->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_QoS1)->Iterations(rounds())->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_QoS2)->Iterations(rounds())->Unit(benchmark::kSecond)->UseRealTime();

namespace {

void runBenchmarks(int argc, char** argv) {
  mosquitto_lib_init();
  benchmark::Initialize(&argc, argv);
  broker();
  subscriber();
  benchmark::RunSpecifiedBenchmarks();
  std::printf("median messages per second, legs alternated round by round (%d messages a round):\n", kMessages);
  for (auto& [name, rate] : gMedianRates) std::printf("  %-16s %8.0f\n", name.c_str(), rate);
  for (int qos : {1, 2}) {
    std::string q = std::to_string(qos);
    if (gMedianRates.count("kit-sqlite-qos" + q) && gMedianRates.count("paho-file-qos" + q))
      std::printf("QoS %d: kit with the SQLite store over Paho with file persistence: %.2f (target 1.0 or more)\n", qos,
                  gMedianRates["kit-sqlite-qos" + q] / gMedianRates["paho-file-qos" + q]);
  }
  benchmark::Shutdown();
  mosquitto_lib_cleanup();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    runBenchmarks(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_mqtt_session: %s\n", error.what());
    return 1;
  }
}
