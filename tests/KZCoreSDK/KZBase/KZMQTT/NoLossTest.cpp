// No message lost: a publisher in a child process (clean session off, SQLite flow store)
// sends numbered QoS 1 and QoS 2 messages while the test restarts the broker, kills and
// restarts the publisher, and black-holes its connection past the keep-alive. Every number
// must arrive, the QoS 2 ones exactly once, and the publisher's store must end empty.
//
// CI runs a few hundred numbers. The same test is the soak test with a large count, which
// also repeats the three faults in rounds:
//   KZ_NOLOSS_COUNT=200000 ctest --test-dir build -R NoLoss --timeout 3600
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "KZMQTTInMemoryPersistence.h"
#include "KZMQTTSession.h"
#include "LoopbackProxy.h"
#include "Mosquitto.h"
#include "ProgressWait.h"
#include "TempRoot.h"
#include "platform/RunLoop.h"

namespace {

struct Counter : KZMQTTSessionDelegate {
  std::map<long, int> qos1, qos2;
  void newMessage(KZMQTTSession&, const platform::Bytes& data, const std::string& topic, uint8_t, bool,
                  uint32_t) override {
    long number = std::stol(std::string(data.begin(), data.end()));
    (topic == "kz/noloss/q2" ? qos2 : qos1)[number]++;
  }
  size_t distinct() const { return qos1.size() + qos2.size(); }
};

// The publisher process, killed with the test if it fails.
class Publisher {
 public:
  Publisher(uint16_t port, std::filesystem::path root, long count)
      : port_(port), root_(std::move(root)), count_(count) {}
  ~Publisher() { kill(); }
  void start() {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string port = std::to_string(port_), count = std::to_string(count_);
      ::execl(KZ_NOLOSS_PUBLISHER, "kz_mqtt_noloss_publisher", port.c_str(), "kz-noloss-pub", root_.c_str(),
              count.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The exit status once the process has ended, else nothing.
  std::optional<int> exited() {
    if (pid_ <= 0) return exitStatus_;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exitStatus_;
  }

 private:
  uint16_t port_;
  std::filesystem::path root_;
  long count_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

int64_t rowsInStore(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  int64_t rows = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* tables;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1,
                       &tables, nullptr);
    rows = 0;
    while (sqlite3_step(tables) == SQLITE_ROW) {
      std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
      sqlite3_stmt* count;
      sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM \"" + name + "\"").c_str(), -1, &count, nullptr);
      if (sqlite3_step(count) == SQLITE_ROW) rows += sqlite3_column_int64(count, 0);
      sqlite3_finalize(count);
    }
    sqlite3_finalize(tables);
  }
  sqlite3_close(db);
  return rows;
}

TEST(NoLoss, EveryNumberArrivesAcrossBrokerRestartPublisherKillAndBlackHole) {
  const char* env = std::getenv("KZ_NOLOSS_COUNT");  // NOLINT(concurrency-mt-unsafe): read only
  const long count = env ? std::atol(env) : 600;
  const int rounds = int(std::max(1L, count / 20000));
  kztest::TempRoot root;
  kztest::Mosquitto broker(root.path() / "broker",
                           {.persistence = true, .extraConfig = "max_queued_messages 0\nmax_inflight_messages 20"});
  broker.start();
  kztest::LoopbackProxy proxy(broker.port());
  auto& loop = platform::RunLoop::current();

  auto counter = std::make_shared<Counter>();
  auto subscriber = KZMQTTSession::initWithClientId("kz-noloss-sub", {}, {}, 30, false);
  subscriber->persistence = std::make_shared<KZMQTTInMemoryPersistence>();
  subscriber->delegate = counter;
  ASSERT_TRUE(subscriber->connectAndWaitToHost("127.0.0.1", broker.port(), false, 20));
  ASSERT_TRUE(subscriber->subscribeAndWaitToTopic("kz/noloss/#", 2, 20));

  Publisher publisher(proxy.port(), root.path() / "publisher", count);
  publisher.start();
  // Every wait is bounded; the subscriber reconnects whenever the broker went away.
  auto subscribed = [&](const std::function<bool()>& done) {
    return [&subscriber, done] {
      if (subscriber->status() == KZMQTTSessionStatusClosed) subscriber->connect();
      return done();
    };
  };
  auto pumpUntil = [&](const std::function<bool()>& done, double seconds) {
    return loop.runUntil(subscribed(done), seconds);
  };

  // A test of loss fails on a lost or doubled number, never on a slow machine: a wait goes on as
  // long as numbers keep arriving, and gives up only when nothing moved for a long while.
  constexpr double kStall = 90;
  auto untilOrStalled = [&](const std::function<bool()>& done) {
    return kztest::runWhileMoving(
        loop, subscribed(done), [&] { return uint64_t(counter->distinct()); }, kStall);
  };
  const auto started = std::chrono::steady_clock::now();

  const int faults = 3 * rounds;
  for (int k = 1; k <= faults; ++k) {
    const size_t threshold = size_t(count * k / (faults + 1));
    ASSERT_TRUE(untilOrStalled([&] { return counter->distinct() >= threshold || publisher.exited(); }))
        << "stalled at " << counter->distinct();
    ASSERT_FALSE(publisher.exited()) << "publisher ended early with " << *publisher.exited();
    switch (k % 3) {
      case 1: broker.restart(); break;
      case 2:
        publisher.kill();
        publisher.start();
        break;
      case 0: {
        const int connections = proxy.accepted();
        proxy.blackHole();
        // The publisher notices the missing PINGRESP and comes back on a new connection.
        ASSERT_TRUE(pumpUntil([&] { return proxy.accepted() > connections; }, 30));
        break;
      }
    }
  }
  ASSERT_TRUE(untilOrStalled([&] { return publisher.exited().has_value(); })) << "stalled at " << counter->distinct();
  EXPECT_EQ(*publisher.exited(), 0);
  ASSERT_TRUE(untilOrStalled([&] { return counter->distinct() >= size_t(count); })) << counter->distinct();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double rate = double(counter->distinct()) / std::max(seconds, 0.001);
  std::printf("no-loss: %ld numbers in %.1f s (%.0f a second)\n", count, seconds, rate);
  ::testing::Test::RecordProperty("messages_per_second", std::to_string(int64_t(rate)));

  for (long n = 0; n < count; ++n) {
    if (n % 2) {
      EXPECT_GE(counter->qos1[n], 1) << n;
    } else {
      EXPECT_EQ(counter->qos2[n], 1) << n;
    }
  }
  EXPECT_EQ(counter->distinct(), size_t(count));
  EXPECT_EQ(rowsInStore(root.path() / "publisher" / "documents" / "KZMQTTClient"), 0);
  subscriber->close();
  loop.runUntil([&] { return subscriber->status() == KZMQTTSessionStatusClosed; }, 10);
}

}  // namespace
