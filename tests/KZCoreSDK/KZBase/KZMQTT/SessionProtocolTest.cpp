// The session against a scripted broker: CONNACK codes, withheld acknowledgements and their
// resend on the manual clock, the send window, a duplicate QoS 2 PUBLISH, byte-by-byte frames
// and a missing PINGRESP; completions on threads of their own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "FakeBroker.h"
#include "KZMQTTInMemoryPersistence.h"
#include "KZMQTTSession.h"
#include "TempRoot.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

using platform::Bytes;

namespace {

struct Recorder : KZMQTTSessionDelegate {
  std::vector<int64_t> first, second;
  std::vector<std::optional<platform::Error>> errors;
  std::vector<Bytes> messages;
  std::vector<std::pair<uint64_t, uint64_t>> flowing;  // (in, out) at each buffered report
  void buffered(KZMQTTSession&, uint64_t in, uint64_t out) override { flowing.emplace_back(in, out); }
  void handleEvent(KZMQTTSession&, int64_t e, const std::optional<platform::Error>& error) override {
    first.push_back(e);
    errors.push_back(error);
  }
  void KZCustomhandleEvent(KZMQTTSession&, int64_t e, const std::optional<platform::Error>&) override {
    second.push_back(e);
  }
  void newMessage(KZMQTTSession&, const Bytes& data, const std::string&, uint8_t, bool, uint32_t) override {
    messages.push_back(data);
  }
};

struct ProtocolFixture : ::testing::Test {
  kztest::TempRoot root;
  platform::ManualClockGuard clock;
  kztest::FakeBroker broker;
  platform::RunLoop& loop = platform::RunLoop::current();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<KZMQTTSession> session;

  void SetUp() override {
    session = KZMQTTSession::initWithClientId("kz-scripted", {}, {}, 30, true);
    session->persistence = std::make_shared<KZMQTTInMemoryPersistence>();
    session->delegate = recorder;
  }
  void TearDown() override {
    session->persistence->deleteAllFlowsForClientId("kz-scripted");
    session->close();
  }
  void connect() {
    session->connectToHost("127.0.0.1", broker.port());
    ASSERT_TRUE(broker.accept());
    ASSERT_TRUE(broker.expect(KZMQTTConnect));
    broker.connack(0);
    ASSERT_TRUE(loop.runUntil([&] { return session->status() == KZMQTTSessionStatusConnected; }, 10));
  }
};

TEST_F(ProtocolFixture, EveryConnackCode) {
  const std::pair<uint8_t, int64_t> cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 6}, {255, 6}};
  for (auto [code, errorCode] : cases) {
    recorder->first.clear();
    recorder->errors.clear();
    session->connectToHost("127.0.0.1", broker.port());
    ASSERT_TRUE(broker.accept());
    ASSERT_TRUE(broker.expect(KZMQTTConnect));
    broker.connack(code);
    ASSERT_TRUE(loop.runUntil([&] { return session->status() == KZMQTTSessionStatusClosed; }, 10));
    EXPECT_EQ(recorder->first, (std::vector<int64_t>{2, 1})) << int(code);
    ASSERT_TRUE(recorder->errors.back());
    EXPECT_EQ(recorder->errors.back()->code, errorCode);
    EXPECT_EQ(recorder->errors.back()->domain, "MQTT");
  }
  EXPECT_EQ(recorder->errors.back()->description(), "MQTT CONNACK: reserved for future use");
}

TEST_F(ProtocolFixture, WithheldPubackIsResentWithDupAfter20Seconds) {
  connect();
  uint16_t mid = session->publishData(Bytes{7}, "kz/q1", false, 1);
  auto first = broker.expect(KZMQTTPublish);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->dupFlag);
  EXPECT_EQ(first->mid, mid);
  clock->advance(19);
  EXPECT_FALSE(broker.receive(0.05));
  clock->advance(2);
  auto again = broker.expect(KZMQTTPublish);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->dupFlag);
  EXPECT_EQ(again->mid, mid);
  broker.send(*KZMQTTMessage::pubackMessage(mid));
  ASSERT_TRUE(
      loop.runUntil([&] { return session->persistence->allFlowsforClientId("kz-scripted", false).empty(); }, 10));
}

TEST_F(ProtocolFixture, SeventeenInFlightAndTheEighteenthWaitsForTheTick) {
  connect();
  std::vector<uint16_t> mids;
  mids.reserve(18);
  for (int i = 0; i < 18; ++i) mids.push_back(session->publishData(Bytes{uint8_t(i)}, "kz/w", false, 1));
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(broker.expect(KZMQTTPublish)) << i;
  EXPECT_FALSE(broker.receive(0.05));
  EXPECT_NE(mids[17], 0);
  ASSERT_FALSE(recorder->flowing.empty());
  EXPECT_EQ(recorder->flowing.back(), (std::pair<uint64_t, uint64_t>{0, 18}));
  broker.send(*KZMQTTMessage::pubackMessage(mids[0]));
  loop.runFor(0.05);
  EXPECT_EQ(recorder->flowing.back(), (std::pair<uint64_t, uint64_t>{0, 17}));
  EXPECT_FALSE(broker.receive(0.05));  // still queued until the flow timer ticks
  clock->advance(1.0);
  auto late = broker.expect(KZMQTTPublish);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->mid, mids[17]);
  EXPECT_FALSE(late->dupFlag);
}

TEST_F(ProtocolFixture, DuplicateQoS2PublishIsDeliveredOnceAtPubrel) {
  connect();
  auto publish = KZMQTTMessage::publishMessage(Bytes{1, 2, 3}, "kz/q2", 2, 42, false, false);
  broker.send(*publish);
  ASSERT_TRUE(broker.expect(KZMQTTPubrec));
  publish->dupFlag = true;
  broker.sendByteByByte(*publish);
  ASSERT_TRUE(broker.expect(KZMQTTPubrec));
  EXPECT_TRUE(recorder->messages.empty());
  EXPECT_EQ(session->persistence->allFlowsforClientId("kz-scripted", true).size(), 1u);
  broker.send(*KZMQTTMessage::pubrelMessage(42));
  auto pubcomp = broker.expect(KZMQTTPubcomp);
  ASSERT_TRUE(pubcomp);
  EXPECT_EQ(pubcomp->mid, 42);
  EXPECT_EQ(recorder->messages, (std::vector<Bytes>{{1, 2, 3}}));
  broker.send(*KZMQTTMessage::pubrelMessage(42));  // a repeated PUBREL delivers nothing
  ASSERT_TRUE(broker.expect(KZMQTTPubcomp));
  EXPECT_EQ(recorder->messages.size(), 1u);
}

TEST_F(ProtocolFixture, MissingPingrespIsAConnectionError) {
  connect();
  clock->advance(30);
  ASSERT_TRUE(broker.expect(KZMQTTPingreq));
  clock->advance(30);
  ASSERT_TRUE(loop.runUntil([&] { return session->status() == KZMQTTSessionStatusClosed; }, 10));
  EXPECT_EQ(recorder->first, (std::vector<int64_t>{0, 2, 3}));
}

// On a loaded machine a large packet can take longer to read than the keep-alive interval or
// the flow's retry interval. The PINGRESP and the PUBACK queued behind it are late, not lost:
// the link stays up and the publish is not sent a second time while the packet comes in.
TEST_F(ProtocolFixture, PacketStillArrivingKeepsTheLinkAndHoldsTheResend) {
  connect();
  const uint16_t mid = session->publishData(Bytes{7}, "kz/q1", false, 1);
  ASSERT_TRUE(broker.expect(KZMQTTPublish));
  const Bytes big = KZMQTTMessage::publishMessage(Bytes(64 * 1024, 0x5A), "kz/big", 0, 0, false, false)->wireFormat();
  const auto part = [&](size_t n) {
    const size_t step = big.size() / 4;
    return Bytes(big.begin() + ptrdiff_t(n * step), n == 3 ? big.end() : big.begin() + ptrdiff_t((n + 1) * step));
  };
  // Each step: a quarter of the packet, then time passes. Reading for a moment lets the
  // session take the bytes in, and shows that nothing was sent again meanwhile.
  const std::pair<size_t, double> steps[] = {{0, 21}, {1, 10}, {2, 30}};
  for (auto [n, seconds] : steps) {
    broker.send(part(n));
    EXPECT_FALSE(broker.expect(KZMQTTPublish, 0.1)) << "sent again during part " << n;
    clock->advance(seconds);  // 21 s: the retry is due; 31 s and 61 s: keep-alive ticks
    EXPECT_FALSE(broker.expect(KZMQTTPublish, 0.1)) << "sent again after part " << n;
    ASSERT_EQ(session->status(), KZMQTTSessionStatusConnected) << "after part " << n;
  }
  broker.send(part(3));
  ASSERT_TRUE(loop.runUntil([&] { return recorder->messages.size() == 1; }, 10));
  EXPECT_EQ(recorder->messages[0].size(), 64u * 1024);
  // With the packet in and still no PUBACK, the next tick sends the publish again.
  clock->advance(1);
  auto again = broker.expect(KZMQTTPublish);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->dupFlag);
  EXPECT_EQ(again->mid, mid);
  EXPECT_EQ(recorder->first, (std::vector<int64_t>{0}));
}

// The other way round: a publish larger than the socket buffers is still being written when its
// retry falls due (the broker reads slowly). Its answer cannot come before it has left, and a
// second copy would only queue behind it: the retry counts from when the writing ended.
TEST_F(ProtocolFixture, PublishStillLeavingHoldsItsResend) {
  connect();
  const uint16_t mid = session->publishData(Bytes(16 << 20, 0x33), "kz/slow", false, 1);
  loop.runFor(0.1);
  clock->advance(21);  // the retry is due while most of the packet waits in the session
  auto first = broker.expect(KZMQTTPublish, 60);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->dupFlag);
  EXPECT_FALSE(broker.expect(KZMQTTPublish, 0.5)) << "sent again while the first copy was leaving";
  clock->advance(1);
  EXPECT_FALSE(broker.expect(KZMQTTPublish, 0.2)) << "sent again just after it left";
  clock->advance(20);
  auto again = broker.expect(KZMQTTPublish, 60);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->dupFlag);
  EXPECT_EQ(again->mid, mid);
  EXPECT_EQ(session->status(), KZMQTTSessionStatusConnected);
}

TEST_F(ProtocolFixture, ResetMidFlowKeepsTheFlowForTheNextConnection) {
  session->cleanSessionFlag = false;
  connect();
  uint16_t mid = session->publishData(Bytes{9}, "kz/reset", false, 1);
  ASSERT_TRUE(broker.expect(KZMQTTPublish));
  broker.closeClient();
  ASSERT_TRUE(loop.runUntil([&] { return session->status() == KZMQTTSessionStatusClosed; }, 10));
  EXPECT_EQ(recorder->first, (std::vector<int64_t>{0, 2, 5}));
  connect();
  clock->advance(21);
  auto resent = broker.expect(KZMQTTPublish);
  ASSERT_TRUE(resent);
  EXPECT_EQ(resent->mid, mid);
  EXPECT_TRUE(resent->dupFlag);
}

// The blocking waits measure their limit on the clock: a clock step posted into the wait
// ends it, and the session goes on as if nobody had waited.
TEST_F(ProtocolFixture, ConnectWaitTimesOutAndTheConnectCarriesOn) {
  loop.post([&] { clock->advance(21); });
  EXPECT_FALSE(session->connectAndWaitToHost("127.0.0.1", broker.port(), false, 20));
  EXPECT_EQ(session->status(), KZMQTTSessionStatusConnecting);
  ASSERT_TRUE(broker.accept());
  ASSERT_TRUE(broker.expect(KZMQTTConnect));
  broker.connack(0);
  ASSERT_TRUE(loop.runUntil([&] { return session->status() == KZMQTTSessionStatusConnected; }, 10));
}

// A peer that accepts the connection and never sends CONNACK: the connect ends on its own
// time-out as a connection error, and its handler is answered.
TEST_F(ProtocolFixture, ConnectWithoutConnackEndsAsAConnectionErrorAfterItsTimeOut) {
  std::optional<std::optional<platform::Error>> answered;
  std::mutex mutex;
  session->connectToHost("127.0.0.1", broker.port(), false, [&](const std::optional<platform::Error>& error) {
    std::lock_guard lock(mutex);
    answered = error;
  });
  ASSERT_TRUE(broker.accept());
  ASSERT_TRUE(broker.expect(KZMQTTConnect));
  clock->advance(59);
  loop.runUntil([] { return false; }, 0.05);
  EXPECT_EQ(session->status(), KZMQTTSessionStatusConnecting);
  clock->advance(2);
  ASSERT_TRUE(loop.runUntil([&] { return session->status() == KZMQTTSessionStatusClosed; }, 10));
  EXPECT_EQ(recorder->first.back(), 3);
  EXPECT_EQ(recorder->second.back(), 3);
  // The connect handler runs on a thread of its own.
  ASSERT_TRUE(loop.runUntil(
      [&] {
        std::lock_guard lock(mutex);
        return answered.has_value();
      },
      10));
  std::lock_guard lock(mutex);
  ASSERT_TRUE(*answered);
  EXPECT_EQ((*answered)->code, -1);
}

TEST_F(ProtocolFixture, PublishAndSubscribeWaitsTimeOutWithoutAnAnswer) {
  connect();
  loop.post([&] { clock->advance(6); });
  EXPECT_FALSE(session->publishAndWaitData(Bytes{1}, "kz/wait", false, 1, 5));
  auto publish = broker.expect(KZMQTTPublish);
  ASSERT_TRUE(publish);
  loop.post([&] { clock->advance(6); });
  EXPECT_FALSE(session->subscribeAndWaitToTopic("kz/wait", 1, 5));
  ASSERT_TRUE(broker.expect(KZMQTTSubscribe));
  // The late PUBACK still settles the flow.
  broker.send(*KZMQTTMessage::pubackMessage(publish->mid));
  ASSERT_TRUE(
      loop.runUntil([&] { return session->persistence->allFlowsforClientId("kz-scripted", false).empty(); }, 10));
  EXPECT_TRUE(session->publishAndWaitData(Bytes{1}, "kz/wait", false, 0, 5)) << "QoS 0 does not wait";
}

}  // namespace

namespace {

// The plain connect with connection and message blocks, and publishData at its fixed QoS 1.
TEST_F(ProtocolFixture, PlainConnectWithBlocksAndPublishDataAtQoSOne) {
  std::vector<int64_t> events;
  std::vector<std::string> topics;
  session->connectToHost(
      "127.0.0.1", broker.port(), [&](int64_t event) { events.push_back(event); },
      [&](const Bytes&, const std::string& topic) { topics.push_back(topic); });
  ASSERT_TRUE(broker.accept());
  ASSERT_TRUE(broker.expect(KZMQTTConnect));
  broker.connack(0);
  ASSERT_TRUE(loop.runUntil([&] { return session->status() == KZMQTTSessionStatusConnected; }, 10));
  EXPECT_EQ(events, std::vector<int64_t>{KZMQTTSessionEventConnected});

  session->publishData(Bytes{7}, "kz/plain");
  auto publish = broker.expect(KZMQTTPublish);
  ASSERT_TRUE(publish);
  EXPECT_EQ(publish->qos, 1);
  EXPECT_FALSE(publish->retainFlag);

  broker.send(*KZMQTTMessage::publishMessage(Bytes{1}, "kz/in", 0, 0, false, false));
  ASSERT_TRUE(loop.runUntil([&] { return !topics.empty(); }, 10));
  EXPECT_EQ(topics[0], "kz/in");
}

// Each completion runs on a thread that runs nothing else meanwhile: a completion that waits
// for a later one is not stuck behind it, and none runs on the session's thread.
TEST_F(ProtocolFixture, BlockingPublishCompletionHoldsUpNoOther) {
  connect();
  std::mutex mutex;
  std::condition_variable changed;
  bool secondDone = false, firstSawSecond = false, firstDone = false;
  std::vector<std::thread::id> threads;
  session->publishDataAtMostOnce(Bytes{1}, "kz/a", false, [&](const std::optional<platform::Error>& error) {
    std::unique_lock lock(mutex);
    EXPECT_FALSE(error);
    threads.push_back(std::this_thread::get_id());
    firstSawSecond = changed.wait_for(lock, std::chrono::seconds(20), [&] { return secondDone; });
    firstDone = true;
    changed.notify_all();
  });
  session->publishDataAtMostOnce(Bytes{2}, "kz/b", false, [&](const std::optional<platform::Error>& error) {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(error);
    threads.push_back(std::this_thread::get_id());
    secondDone = true;
    changed.notify_all();
  });
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return firstDone; }));
  EXPECT_TRUE(firstSawSecond);
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_NE(threads[0], threads[1]);
  EXPECT_NE(threads[0], std::this_thread::get_id());
  EXPECT_NE(threads[1], std::this_thread::get_id());
}

}  // namespace
