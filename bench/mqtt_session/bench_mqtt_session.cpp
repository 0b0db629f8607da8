// End-to-end MQTT rates through one mosquitto on loopback, 1 KiB payloads: this kit's session
// (QoS 0; QoS 1 and 2 with the SQLite store and with the in-memory store) beside libmosquitto
// and Paho C doing the same work with the same in-flight limit (17, the session's window).
// Each iteration publishes kMessages and ends when a libmosquitto subscriber has received all
// of them and every publish has completed. Items per second is the figure to compare.
//
// Where the session's own design bounds the figure: at most 17 QoS 1/2 messages are in flight,
// so a rate is 17 per round trip at best; and a message published while the window is full is
// queued and sent only at the next 1.0 s flow tick, so a burst beyond the window drains at
// 17 messages a second. The benchmark therefore publishes the next message from the delivery
// callback, as an application wanting throughput would. With the SQLite store every flow
// change is committed before the packet goes out (about 3 commits per QoS 1 message and 5 per
// QoS 2), which is what bounds those rows.
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_BENCH=ON
//   cmake --build build-bench --target bench_mqtt_session && build-bench/bench/mqtt_session/bench_mqtt_session
#include <MQTTAsync.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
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

// ---- this kit ----
struct Gate : KZMQTTSessionDelegate {
  std::function<void()> onDelivered;
  void messageDelivered(KZMQTTSession&, uint16_t) override { onDelivered(); }
};

void Kit(benchmark::State& state, int qos, bool sqlite) {
  static bool rooted = false;
  if (!rooted) {
    platform::Directories::setRoot(broker().dir / "kit");
    rooted = true;
  }
  auto session = KZMQTTSession::initWithClientId("kz-bench-kit", {}, {}, 60, true);
  if (sqlite) {
    auto store = std::make_shared<KZMQTTCoreDataPersistence>();
    store->setPersistent(true);
    session->persistence = store;
  } else {
    session->persistence = std::make_shared<KZMQTTInMemoryPersistence>();
  }
  auto gate = std::make_shared<Gate>();
  session->delegate = gate;
  if (!session->connectAndWaitToHost("127.0.0.1", uint32_t(broker().port), false, 10)) {
    state.SkipWithError("connect");
    return;
  }
  auto& loop = platform::RunLoop::current();
  // The subscriber counts on its own thread, which does not wake this run loop: poll it as
  // the other clients' loops do, rather than wait for the run loop's 50 ms look-again.
  auto spin = [&](const std::function<bool()>& finished) {
    while (!finished()) loop.runOnce(0);
  };
  for (auto _ : state) {
    const std::string topic = subscriber().next();
    int sent = 0, done = 0;
    if (qos == 0) {
      for (; sent < kMessages; ++sent) session->publishData(kPayload, topic, false, 0);
      spin([&] { return subscriber().received.load() >= kMessages; });
    } else {
      // The application keeps the window full, publishing the next message as one completes.
      gate->onDelivered = [&] {
        ++done;
        if (sent < kMessages) session->publishData(kPayload, topic, false, uint8_t(qos)), ++sent;
      };
      for (; sent < kInFlight; ++sent) session->publishData(kPayload, topic, false, uint8_t(qos));
      spin([&] { return done >= kMessages && subscriber().received.load() >= kMessages; });
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kMessages);
  session->close();
  loop.runUntil([&] { return session->status() == KZMQTTSessionStatusClosed; }, 5);
}

// ---- libmosquitto ----
void Libmosquitto(benchmark::State& state, int qos) {
  static std::counting_semaphore<kInFlight> window{kInFlight};
  mosquitto* mosq = mosquitto_new("kz-bench-mosq", true, nullptr);
  mosquitto_max_inflight_messages_set(mosq, kInFlight);
  mosquitto_publish_callback_set(mosq, [](mosquitto*, void*, int) { window.release(); });
  mosquitto_connect(mosq, "127.0.0.1", broker().port, 60);
  mosquitto_loop_start(mosq);
  for (auto _ : state) {
    const std::string topic = subscriber().next();
    for (int i = 0; i < kMessages; ++i) {
      window.acquire();
      mosquitto_publish(mosq, nullptr, topic.c_str(), int(kPayload.size()), kPayload.data(), qos, false);
    }
    for (int i = 0; i < kInFlight; ++i) window.acquire();  // every publish completed
    for (int i = 0; i < kInFlight; ++i) window.release();
    waitReceived(kMessages);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kMessages);
  mosquitto_disconnect(mosq);
  mosquitto_loop_stop(mosq, false);
  mosquitto_destroy(mosq);
}

// ---- Paho C (asynchronous client) ----
void Paho(benchmark::State& state, int qos) {
  static std::counting_semaphore<kInFlight> window{kInFlight};
  MQTTAsync client;
  MQTTAsync_create(&client, ("tcp://127.0.0.1:" + std::to_string(broker().port)).c_str(), "kz-bench-paho",
                   MQTTCLIENT_PERSISTENCE_NONE, nullptr);
  std::binary_semaphore connected{0};
  MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
  options.keepAliveInterval = 60;
  options.cleansession = 1;
  options.maxInflight = kInFlight;
  options.context = &connected;
  options.onSuccess = [](void* context, MQTTAsync_successData*) {
    static_cast<std::binary_semaphore*>(context)->release();
  };
  MQTTAsync_connect(client, &options);
  connected.acquire();
  MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
  response.onSuccess = [](void*, MQTTAsync_successData*) { window.release(); };
  response.onFailure = [](void*, MQTTAsync_failureData*) { window.release(); };
  for (auto _ : state) {
    const std::string topic = subscriber().next();
    for (int i = 0; i < kMessages; ++i) {
      window.acquire();
      MQTTAsync_send(client, topic.c_str(), int(kPayload.size()), kPayload.data(), qos, 0, &response);
    }
    for (int i = 0; i < kInFlight; ++i) window.acquire();
    for (int i = 0; i < kInFlight; ++i) window.release();
    waitReceived(kMessages);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kMessages);
  MQTTAsync_disconnectOptions disconnect = MQTTAsync_disconnectOptions_initializer;
  MQTTAsync_disconnect(client, &disconnect);
  MQTTAsync_destroy(&client);
}

}  // namespace

BENCHMARK_CAPTURE(Kit, QoS0, 0, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Libmosquitto, QoS0, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Paho, QoS0, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Kit, QoS1_InMemory, 1, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Kit, QoS1_SQLite, 1, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Libmosquitto, QoS1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Paho, QoS1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Kit, QoS2_InMemory, 2, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Kit, QoS2_SQLite, 2, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Libmosquitto, QoS2, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Paho, QoS2, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  mosquitto_lib_init();
  benchmark::Initialize(&argc, argv);
  broker();
  subscriber();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  mosquitto_lib_cleanup();
}
