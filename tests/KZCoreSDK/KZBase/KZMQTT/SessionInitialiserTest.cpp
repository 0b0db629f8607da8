// Every initialiser of the session ends in the full one: a table of what each fills in.
#include <gtest/gtest.h>

#include <semaphore>
#include <thread>

#include "KZMQTTSession.h"
#include "platform/RunLoop.h"

using platform::Bytes;

namespace {

// Builds a session through each initialiser and compares its fields with an Expected row, which
// shows what the shorter forms fill in. OtherLoop supplies a run loop that is not the test
// thread's own, so a session that ignored a given loop would be noticed. A second test passes
// explicit nulls and then calls the full form.
struct Expected {
  std::optional<std::string> user, pass;
  uint16_t keepAlive;
  bool clean, will;
  std::optional<std::string> willTopic;
  std::optional<Bytes> willMsg;
  uint8_t willQoS;
  bool willRetain;
  // Selects the expected loop and the expected mode together, as the initialisers take the two as
  // a pair.
  bool givenLoop;
};

// A run loop of another thread, kept alive for the test, to tell a given loop from the default.
struct OtherLoop {
  platform::RunLoop* loop = nullptr;
  // Members are initialised in declaration order, so the loop pointer and both semaphores must
  // stand before the thread that uses them as soon as it starts.
  std::binary_semaphore ready{0}, done{0};
  std::thread thread{[this] {
    loop = &platform::RunLoop::current();
    ready.release();
    done.acquire();
  }};
  // Waits until the thread has stored its loop, so the pointer is set once construction is over.
  OtherLoop() { ready.acquire(); }
  ~OtherLoop() {
    // The thread is blocked on this semaphore; joining before the release would wait forever.
    done.release();
    thread.join();
  }
};

TEST(SessionInitialisers, EachFillsInItsDefaults) {
  // Declared before the table, so it is destroyed after the table's sessions, which hold a pointer
  // to its loop.
  OtherLoop other;
  platform::RunLoop* o = other.loop;
  const std::string mode = "kz-mode";
  const Bytes msg{9};
  // In the rows with a topic and message the will flag is expected to be true although the call
  // passes no such flag.
  const std::pair<std::shared_ptr<KZMQTTSession>, Expected> cases[] = {
      {KZMQTTSession::initWithClientId("c"), {{}, {}, 60, true, false, {}, {}, 0, false, false}},
      {KZMQTTSession::initWithClientId("c", o, mode), {{}, {}, 60, true, false, {}, {}, 0, false, true}},
      {KZMQTTSession::initWithClientId("c", "u", "p"), {"u", "p", 60, true, false, {}, {}, 0, false, false}},
      {KZMQTTSession::initWithClientId("c", "u", "p", o, mode), {"u", "p", 60, true, false, {}, {}, 0, false, true}},
      {KZMQTTSession::initWithClientId("c", "u", "p", 15, false),
       {"u", "p", 15, false, false, {}, {}, 0, false, false}},
      {KZMQTTSession::initWithClientId("c", "u", "p", 15, false, o, mode),
       {"u", "p", 15, false, false, {}, {}, 0, false, true}},
      {KZMQTTSession::initWithClientId("c", "u", "p", 15, false, std::string("w"), msg, 2, true),
       {"u", "p", 15, false, true, "w", msg, 2, true, false}},
      {KZMQTTSession::initWithClientId("c", "u", "p", 15, false, std::string("w"), msg, 2, true, o, mode),
       {"u", "p", 15, false, true, "w", msg, 2, true, true}},
      {KZMQTTSession::initWithClientIdKeepAliveConnectMessage("c", 15, nullptr, o, mode),
       {{}, {}, 15, true, false, {}, {}, 0, false, true}},
  };
  int row = 0;
  for (auto& [session, e] : cases) {
    SCOPED_TRACE(row++);
    EXPECT_EQ(session->clientId(), "c");
    EXPECT_EQ(session->userName, e.user);
    EXPECT_EQ(session->password, e.pass);
    EXPECT_EQ(session->keepAliveInterval, e.keepAlive);
    EXPECT_EQ(session->cleanSessionFlag, e.clean);
    EXPECT_EQ(session->willFlag, e.will);
    EXPECT_EQ(session->willTopic, e.willTopic);
    EXPECT_EQ(session->willMsg, e.willMsg);
    EXPECT_EQ(session->willQoS, e.willQoS);
    EXPECT_EQ(session->willRetainFlag, e.willRetain);
    // The level is the same in each row, so it is no field of Expected; the full form below sets
    // another one.
    EXPECT_EQ(session->protocolLevel, 4);
    EXPECT_EQ(session->runLoop(), e.givenLoop ? o : &platform::RunLoop::current());
    EXPECT_EQ(session->runLoopMode(), e.givenLoop ? mode : std::string(platform::kCommonRunLoopModes));
    EXPECT_FALSE(session->securityPolicy);
  }
}

TEST(SessionInitialisers, NoneMeansGeneratedIdCurrentLoopAndCommonModes) {
  auto session = KZMQTTSession::initWithClientId(std::nullopt, nullptr, std::nullopt);
  // rfind with position 0 matches at the start only, so this tests the prefix and leaves the
  // generated rest open.
  EXPECT_EQ(session->clientId().rfind("KZMQTTClient", 0), 0u);
  EXPECT_EQ(session->runLoop(), &platform::RunLoop::current());
  EXPECT_EQ(session->runLoopMode(), platform::kCommonRunLoopModes);
  // The full form takes the will flag and the protocol level as arguments of their own: here true
  // and 3.
  auto full = KZMQTTSession::initWithClientId("c", "u", "p", 5, false, true, std::string("w"), Bytes{1}, 1, true, 3,
                                              nullptr, std::nullopt);
  EXPECT_EQ(full->protocolLevel, 3);
  EXPECT_TRUE(full->willFlag);
}

}  // namespace
