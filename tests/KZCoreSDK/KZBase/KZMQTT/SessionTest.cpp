// The session against a real mosquitto: pinned TLS, QoS 0/1/2 round trips, session present,
// takeover, and the orderly close with its event order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "KZMQTTCoreDataPersistence.h"
#include "KZMQTTInMemoryPersistence.h"
#include "KZMQTTSession.h"
#include "LoopbackProxy.h"
#include "Mosquitto.h"
#include "ProgressWait.h"
#include "TempRoot.h"
#include "platform/RunLoop.h"

using platform::Bytes;

namespace {

// The session's two event callbacks are kept apart: `handleEvent` fills `first` together with
// `errors`, and `KZCustomhandleEvent` fills `second`. Tests compare whole vectors, so a missing,
// extra or reordered event fails them. No lock guards the members, so the tests depend on the
// callbacks arriving on the thread that reads them.
struct Recorder : KZMQTTSessionDelegate {
  std::vector<int64_t> first, second;
  std::vector<std::optional<platform::Error>> errors;
  struct Message {
    Bytes data;
    std::string topic;
    uint8_t qos;
  };
  std::vector<Message> messages;
  std::vector<uint16_t> delivered;
  void handleEvent(KZMQTTSession&, int64_t e, const std::optional<platform::Error>& error) override {
    first.push_back(e);
    // Pushed for each event, even without an error, so that `errors[i]` belongs to `first[i]`. It
    // does not line up with `second`, which can be longer.
    errors.push_back(error);
  }
  void KZCustomhandleEvent(KZMQTTSession&, int64_t e, const std::optional<platform::Error>&) override {
    second.push_back(e);
  }
  void newMessage(KZMQTTSession&, const Bytes& data, const std::string& topic, uint8_t qos, bool, uint32_t) override {
    messages.push_back({data, topic, qos});
  }
  void messageDelivered(KZMQTTSession&, uint16_t mid) override { delivered.push_back(mid); }
};

// The static broker is shared by the tests of a suite, so each test uses a client id and topics of
// its own. A derived suite runs the inherited set-up again and gets a fresh broker in the same
// pointers.
struct SessionFixture : ::testing::Test {
  static inline kztest::TempDir* dir;
  static inline kztest::Mosquitto* broker;
  static void SetUpTestSuite() {
    dir = new kztest::TempDir();
    broker = new kztest::Mosquitto(dir->path() / "broker");
    broker->start();
  }
  static void TearDownTestSuite() {
    // The broker works in a directory below `dir`, so it has to go first.
    delete broker;
    delete dir;
  }
  kztest::TempRoot root;
  platform::RunLoop& loop = platform::RunLoop::current();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

  std::shared_ptr<KZMQTTSession> plainSession(const std::string& clientId, bool clean = true) {
    auto s = KZMQTTSession::initWithClientId(clientId, std::nullopt, std::nullopt, 30, clean);
    s->delegate = recorder;
    return s;
  }
  // `close()` returns while the session is still disconnecting, so the loop must run before the
  // status can become Closed. A failed ASSERT here leaves only this helper; the calling test goes
  // on.
  void closeAndSettle(KZMQTTSession& s) {
    s.close();
    ASSERT_TRUE(loop.runUntil([&] { return s.status() == KZMQTTSessionStatusClosed; }, 10));
  }
};

TEST_F(SessionFixture, PinnedTLSConnectPublishReceiveAndOrderlyClose) {
  auto policy = KZMQTTSSLSecurityPolicy::defaultPolicy();
  policy->SSLPinningMode = KZMQTTSSLPinningModePublicKey;
  // The broker's certificate is self-signed, so no CA vouches for it. The pinned key is what has
  // to match.
  policy->allowInvalidCertificates = true;
  policy->setPinnedCertificates(std::vector<Bytes>{broker->certificates().selfSignedDER});
  auto session =
      KZMQTTSession::initWithClientId("kz-pinned", {}, {}, 30, true, false, {}, {}, 0, false, 4, nullptr, {}, policy);
  session->delegate = recorder;
  ASSERT_TRUE(session->connectAndWaitToHost("127.0.0.1", broker->tlsSelfSignedPort(), true, 20));
  // 7 comes before 0 and reaches only the custom callback. `handleEvent` starts with 0, as the
  // last check of this test shows.
  EXPECT_EQ(recorder->second, (std::vector<int64_t>{7, 0}));
  // The session subscribes to the topic it publishes on, so the broker sends the message back and
  // one client covers both directions.
  ASSERT_TRUE(session->subscribeAndWaitToTopic("kz/pinned", 0, 20));

  std::atomic<int> callbacks{0};
  // Starts out holding an error, so the later EXPECT_FALSE proves that the callback ran and stored
  // an empty one.
  std::optional<platform::Error> callbackError = platform::Error("unset", 0);
  std::mutex m;
  session->publishDataAtMostOnce(platform::bytesOf("{\"on\":1}"), "kz/pinned", false,
                                 [&](const std::optional<platform::Error>& e) {
                                   std::lock_guard lock(m);
                                   callbackError = e;
                                   ++callbacks;
                                 });
  // The echo and the completion may come in either order, so the wait covers both.
  ASSERT_TRUE(loop.runUntil([&] { return !recorder->messages.empty() && callbacks == 1; }, 20));
  {
    std::lock_guard lock(m);
    EXPECT_FALSE(callbackError);
  }
  EXPECT_EQ(recorder->messages[0].data, platform::bytesOf("{\"on\":1}"));
  EXPECT_EQ(recorder->messages[0].topic, "kz/pinned");

  session->close();
  EXPECT_EQ(session->status(), KZMQTTSessionStatusDisconnecting);
  // Event 8 is reported from within `close()`, before the loop has turned again.
  EXPECT_EQ(recorder->second.back(), 8);
  ASSERT_TRUE(loop.runUntil([&] { return session->status() == KZMQTTSessionStatusClosed; }, 10));
  // 2 and 5 follow only once the loop runs. Events 7 and 8 are absent from `first`, which holds
  // the remaining three in the same order.
  EXPECT_EQ(recorder->second, (std::vector<int64_t>{7, 0, 8, 2, 5}));
  EXPECT_EQ(recorder->first, (std::vector<int64_t>{0, 2, 5}));
}

TEST_F(SessionFixture, WrongPinFailsAsConnectionError) {
  auto policy = KZMQTTSSLSecurityPolicy::defaultPolicy();
  policy->SSLPinningMode = KZMQTTSSLPinningModePublicKey;
  policy->allowInvalidCertificates = true;
  // Pins the CA's certificate while the port presents the self-signed one, so the keys cannot
  // match even though invalid certificates are allowed.
  policy->setPinnedCertificates(std::vector<Bytes>{broker->certificates().caDER});
  auto session = KZMQTTSession::initWithClientId("kz-wrong-pin", {}, {}, 30, true, false, {}, {}, 0, false, 4, nullptr,
                                                 {}, policy);
  session->delegate = recorder;
  EXPECT_FALSE(session->connectAndWaitToHost("127.0.0.1", broker->tlsSelfSignedPort(), true, 20));
  // There is no 0 in the list: the session never counted as connected. It ends up Closed without a
  // call to `close()`.
  EXPECT_EQ(recorder->second, (std::vector<int64_t>{7, 2, 3}));
  ASSERT_TRUE(recorder->errors.back());
  EXPECT_EQ(recorder->errors.back()->code, -9807);
  EXPECT_EQ(session->status(), KZMQTTSessionStatusClosed);
}

struct RoundTrip {
  uint8_t qos;
  size_t size;
  bool inMemoryStore;
};

// The session talks to the broker through a proxy that counts the bytes it forwards: a large
// payload may take long on a loaded machine, and the test fails only when the bytes stop moving.
class SessionRoundTrip : public SessionFixture, public ::testing::WithParamInterface<RoundTrip> {
 protected:
  // Built anew for each test. The broker pointer is already valid, because gtest runs
  // SetUpTestSuite before it constructs the suite's first fixture.
  kztest::LoopbackProxy proxy{broker->port()};
};

TEST_P(SessionRoundTrip, PayloadArrivesOnceAndTheStoreEndsEmpty) {
  // Plain variables, not a structured binding: the lambdas below capture them (clang 14 cannot).
  const uint8_t qos = GetParam().qos;
  const size_t size = GetParam().size;
  const bool inMemory = GetParam().inMemoryStore;
  auto session = plainSession("kz-roundtrip");
  // The store is swapped before connecting, so the whole exchange uses it. Otherwise the session
  // keeps the store it was created with.
  if (inMemory) session->persistence = std::make_shared<KZMQTTInMemoryPersistence>();
  ASSERT_TRUE(session->connectAndWaitToHost("127.0.0.1", proxy.port(), false, 20));
  // A broker delivers at the lower of the publish and subscription QoS. Subscribing at 2 lets each
  // message come back at the QoS it was sent with, which is checked below.
  ASSERT_TRUE(session->subscribeAndWaitToTopic("kz/rt", 2, 20));
  Bytes payload(size);
  // Gives 3, 10, 17 and so on, wrapping at 256: index 36 yields 255 and index 37 yields 6. As 7 is
  // odd, the pattern repeats only after 256 bytes, so a shifted or swapped piece shows up in the
  // comparison.
  for (size_t i = 0; i < size; ++i) payload[i] = uint8_t(i * 7 + 3);
  const auto started = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  // Describes the progress so far for failure messages. The assertions evaluate it only when they
  // fail.
  auto events = [&] {
    std::string text = "status " + std::to_string(session->status()) + ", events";
    for (size_t i = 0; i < recorder->first.size(); ++i) {
      text += " " + std::to_string(recorder->first[i]);
      if (recorder->errors[i]) text += " (" + recorder->errors[i]->description() + ")";
    }
    return text + ", " + std::to_string(proxy.bytesForwarded()) + " bytes moved, after " + std::to_string(seconds()) +
           " s";
  };
  const uint16_t mid = session->publishData(payload, "kz/rt", false, qos);
  // QoS 0 has no message id and must return 0; the other levels must return a non-zero one.
  ASSERT_EQ(mid != 0, qos != 0) << events();
  constexpr double kStall = 60;
  // At QoS 0 no delivery report is due, so the second condition holds at once and only the message
  // is awaited. `kStall` limits the time without moving bytes, not the total.
  ASSERT_TRUE(kztest::runWhileMoving(
      loop, [&] { return !recorder->messages.empty() && recorder->delivered.size() >= (qos ? 1u : 0u); },
      [&] { return proxy.bytesForwarded(); }, kStall))
      << events();
  if (size >= (1u << 20)) {
    const double taken = seconds();
    std::printf("round trip: %zu bytes at QoS %d in %.1f s (%.2f MiB/s)\n", size, qos, taken,
                double(size) / (1 << 20) / std::max(taken, 0.001));
    ::testing::Test::RecordProperty("seconds", std::to_string(taken));
  }
  // Gives a duplicate the chance to arrive before exactly one message is asserted.
  loop.runFor(0.05);
  ASSERT_EQ(recorder->messages.size(), 1u);
  EXPECT_EQ(recorder->messages[0].data, payload);
  EXPECT_EQ(recorder->messages[0].qos, qos);
  EXPECT_EQ(recorder->delivered, qos ? std::vector<uint16_t>{mid} : std::vector<uint16_t>{});
  // Asked with both values of the flag and before closing, so that closing cannot be what emptied
  // the store.
  EXPECT_TRUE(session->persistence->allFlowsforClientId("kz-roundtrip", false).empty());
  EXPECT_TRUE(session->persistence->allFlowsforClientId("kz-roundtrip", true).empty());
  closeAndSettle(*session);
}

// Covers the empty payload at each QoS, 1000 bytes for the two levels that store flows, and 16 MiB
// (16 << 20 = 16777216 bytes) at each level.
INSTANTIATE_TEST_SUITE_P(Payloads, SessionRoundTrip,
                         ::testing::Values(RoundTrip{0, 0, false}, RoundTrip{1, 0, false}, RoundTrip{2, 0, false},
                                           RoundTrip{1, 1000, true}, RoundTrip{2, 1000, true},
                                           RoundTrip{0, 16 << 20, false}, RoundTrip{1, 16 << 20, false},
                                           RoundTrip{2, 16 << 20, true}),
                         [](const auto& info) {
                           // gtest needs unique names made of letters, digits and underscores.
                           // `{2, 16 << 20, true}` becomes `QoS2_16MiB_InMemory`. The shift drops
                           // fractions, so 16 MiB and 16.5 MiB would collide.
                           const RoundTrip& p = info.param;
                           const std::string size = p.size >= (1u << 20) ? std::to_string(p.size >> 20) + "MiB"
                                                                         : std::to_string(p.size) + "B";
                           return "QoS" + std::to_string(p.qos) + "_" + size +
                                  (p.inMemoryStore ? "_InMemory" : "_CoreData");
                         });

TEST_F(SessionFixture, SessionPresentAfterReconnectWithoutCleanSession) {
  auto session = plainSession("kz-present", false);
  ASSERT_TRUE(session->connectAndWaitToHost("127.0.0.1", broker->port(), false, 20));
  ASSERT_TRUE(session->subscribeAndWaitToTopic("kz/present", 1, 20));
  closeAndSettle(*session);
  // No host is passed: the session reuses the address of its first connect. Because it was created
  // with clean false, the broker has kept its state and says so in the CONNACK.
  ASSERT_TRUE(session->connectAndWaitTimeout(20));
  EXPECT_TRUE(session->sessionPresent());
  closeAndSettle(*session);
}

TEST_F(SessionFixture, TakeoverByASecondClientClosesTheFirst) {
  auto first = plainSession("kz-takeover");
  ASSERT_TRUE(first->connectAndWaitToHost("127.0.0.1", broker->port(), false, 20));
  // A recorder of its own keeps the second session's events out of the list checked for the first.
  auto otherRecorder = std::make_shared<Recorder>();
  auto second = KZMQTTSession::initWithClientId("kz-takeover");
  second->delegate = otherRecorder;
  ASSERT_TRUE(second->connectAndWaitToHost("127.0.0.1", broker->port(), false, 20));
  ASSERT_TRUE(loop.runUntil([&] { return first->status() == KZMQTTSessionStatusClosed; }, 20));
  // Being displaced by the same client id gives `handleEvent` the same sequence as an orderly
  // close.
  EXPECT_EQ(recorder->first, (std::vector<int64_t>{0, 2, 5}));
  EXPECT_EQ(second->status(), KZMQTTSessionStatusConnected);
  closeAndSettle(*second);
}

TEST_F(SessionFixture, RefusedBeforeTheWire) {
  auto session = plainSession("kz-refuse");
  session->password = "secret";  // a password without a user name
  std::atomic<bool> done{false};
  std::optional<platform::Error> error;
  session->connectToHost("127.0.0.1", broker->port(), false, [&](const std::optional<platform::Error>& e) {
    // The error is stored before the atomic flag is set, so the loop's thread sees it once it
    // reads `done` as true.
    error = e;
    done = true;
    loop.wakeUp();  // the completion runs on a thread of its own
  });
  ASSERT_TRUE(loop.runUntil([&] { return done.load(); }, 10));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 4);
  // Without 7 and 0: the attempt ends before connecting starts.
  EXPECT_EQ(recorder->second, (std::vector<int64_t>{2, 1}));

  session->password.reset();
  // Reuses the host and port from the refused call, which the session kept.
  ASSERT_TRUE(session->connectAndWaitTimeout(20));
  // A wildcard topic, an empty topic, QoS 3 and an empty subscription list must each return 0
  // instead of a message id, and a QoS 3 subscription must return false.
  EXPECT_EQ(session->publishData(Bytes{1}, "kz/#", false, 1), 0);
  EXPECT_EQ(session->publishData(Bytes{1}, "", false, 1), 0);
  EXPECT_EQ(session->publishData(Bytes{1}, "kz/ok", false, 3), 0);
  EXPECT_EQ(session->subscribeToTopics({}), 0);
  EXPECT_FALSE(session->subscribeAndWaitToTopic("kz/x", 3, 5));
  EXPECT_EQ(session->status(), KZMQTTSessionStatusConnected);  // nothing reached the broker
  closeAndSettle(*session);
}

}  // namespace
