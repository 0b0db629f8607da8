// Socket transports against a real mosquitto: plain TCP, TLS with the stream's own
// validation, and the policy transport with pinning.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "HostResolver.h"
#include "KZMQTTCFSocketTransport.h"
#include "KZMQTTMessage.h"
#include "KZMQTTSSLSecurityPolicyTransport.h"
#include "KZMQTTSessionErrors.h"
#include "LoopbackProxy.h"
#include "Mosquitto.h"
#include "TempRoot.h"
#include "platform/RunLoop.h"
#include "platform/Stream.h"

using platform::Bytes;

namespace {

// Outcomes are counted rather than flagged, so a report made twice is noticed. The counts are
// never reset, so a test that checks several transports needs a new recorder for each.
struct Recorder : KZMQTTTransportDelegate {
  int opened = 0, closed = 0;
  std::vector<std::optional<platform::Error>> failures;
  Bytes received;
  std::vector<size_t> chunks;
  void transportDidReceiveMessage(KZMQTTTransport&, const Bytes& data) override {
    // Received data is joined, because TCP may split a packet anywhere. `chunks` keeps the size of
    // each piece as it was handed over.
    received.insert(received.end(), data.begin(), data.end());
    chunks.push_back(data.size());
  }
  void transportDidOpen(KZMQTTTransport&) override { ++opened; }
  void transportDidFailWithError(KZMQTTTransport&, const std::optional<platform::Error>& e) override {
    failures.push_back(e);
  }
  void transportDidClose(KZMQTTTransport&) override { ++closed; }
  // True for a success or a failure, so a wait ends at the first outcome instead of running into
  // its time limit. The checks after it tell which one it was.
  bool settled() const { return opened || closed || !failures.empty(); }
};

// A minimal CONNECT without user name or password, at protocol level 4, which is MQTT 3.1.1.
Bytes connectFrame() {
  return KZMQTTMessage::connectMessage("kz-transport-test", {}, {}, 30, true, false, {}, {}, 0, false, 4)->wireFormat();
}

// One broker serves the suite on several ports that differ in TLS set-up. `expectConnack` and
// `expectFailure` both read the fixture's current `recorder`, so the transport passed in must
// report to that one.
struct TransportFixture : ::testing::Test {
  static inline kztest::TempDir* dir;
  static inline kztest::Mosquitto* broker;
  static void SetUpTestSuite() {
    dir = new kztest::TempDir();
    broker = new kztest::Mosquitto(dir->path() / "broker");
    broker->start();
  }
  static void TearDownTestSuite() {
    delete broker;
    delete dir;
  }
  platform::RunLoop& loop = platform::RunLoop::current();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

  // Sets the broker's own CA file, which a test may replace before opening. The delegate is
  // whatever `recorder` holds at this moment, so a test that swaps the recorder must do so before
  // calling this.
  template <class T>
  std::shared_ptr<T> make(uint16_t port, bool tls, const std::string& host = "127.0.0.1") {
    auto t = std::make_shared<T>();
    t->host = host;
    t->port = port;
    t->tls = tls;
    t->caFile = broker->certificates().caFile.string();
    t->delegate = recorder;
    return t;
  }
  // Opens, sends CONNECT and expects CONNACK accepted.
  void expectConnack(KZMQTTTransport& t) {
    t.open();
    ASSERT_TRUE(loop.runUntil([&] { return recorder->settled(); }, 10));
    // On failure the message shows the first reported error, if there is one, which explains why
    // the transport did not open.
    ASSERT_EQ(recorder->opened, 1) << (recorder->failures.empty() || !recorder->failures[0]
                                           ? std::string()
                                           : recorder->failures[0]->description());
    EXPECT_EQ(t.state, KZMQTTTransportOpen);
    ASSERT_TRUE(t.send(connectFrame()));
    ASSERT_TRUE(loop.runUntil([&] { return recorder->received.size() >= 4; }, 10));
    // 0x20 is CONNACK, 0x02 the remaining length, then no session present and return code 0 for
    // accepted. The comparison is exact, so `received` must be empty when the helper is called.
    EXPECT_EQ(recorder->received, (Bytes{0x20, 0x02, 0x00, 0x00}));
  }
  void expectFailure(KZMQTTTransport& t, int64_t code) {
    t.open();
    ASSERT_TRUE(loop.runUntil([&] { return recorder->settled(); }, 10));
    EXPECT_EQ(recorder->opened, 0);
    ASSERT_EQ(recorder->failures.size(), 1u);
    ASSERT_TRUE(recorder->failures[0]);
    EXPECT_EQ(recorder->failures[0]->code, code) << recorder->failures[0]->description();
    // The transport has moved to Closing by itself, before `close()` is called, and already
    // refuses to send. The bytes tried are a PINGREQ.
    EXPECT_EQ(t.state, KZMQTTTransportClosing);
    EXPECT_FALSE(t.send(Bytes{0xC0, 0x00}));
    t.close();
  }
};

TEST_F(TransportFixture, DefaultsAndClosingUnopened) {
  auto t = std::make_shared<KZMQTTCFSocketTransport>();
  EXPECT_EQ(t->host, "localhost");
  EXPECT_EQ(t->port, 1883);
  EXPECT_FALSE(t->tls);
  EXPECT_FALSE(t->voip);
  EXPECT_FALSE(t->certificates);
  EXPECT_FALSE(t->send(Bytes{1}));
  t->delegate = recorder;
  // Closing a transport that was never opened changes its state but reports nothing to the
  // delegate.
  t->close();
  EXPECT_EQ(t->state, KZMQTTTransportClosing);
  EXPECT_FALSE(recorder->settled());
}

TEST_F(TransportFixture, PlainConnectAndPeerClose) {
  auto t = make<KZMQTTCFSocketTransport>(broker->port(), false);
  EXPECT_FALSE(t->send(connectFrame()));  // before the open report: refused and lost
  expectConnack(*t);
  // After a DISCONNECT the broker ends the connection, so the close reported next comes from the
  // peer.
  ASSERT_TRUE(t->send(KZMQTTMessage::disconnectMessage()->wireFormat()));
  ASSERT_TRUE(loop.runUntil([&] { return recorder->closed > 0; }, 10));
  EXPECT_EQ(t->state, KZMQTTTransportClosed);
  EXPECT_EQ(recorder->received.size(), 4u);  // nothing beyond the CONNACK
  // A close by the peer leaves the state Closed, while an own `close()` sets Closing. The second
  // close must not produce another report.
  t->close();
  EXPECT_EQ(t->state, KZMQTTTransportClosing);
  EXPECT_EQ(recorder->closed, 1);
  EXPECT_EQ(recorder->opened, 1);
}

TEST_F(TransportFixture, RefusedConnectionIsAFailure) {
  // A port bound but not listening refuses connections, and stays ours while the test runs.
  int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves port 0, so the kernel picks a free one. `getsockname` then reads
  // back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t length = sizeof addr;
  ::getsockname(bound, reinterpret_cast<sockaddr*>(&addr), &length);
  auto t = make<KZMQTTCFSocketTransport>(ntohs(addr.sin_port), false);
  // The plain errno value comes through as the code, under the POSIX domain.
  expectFailure(*t, ECONNREFUSED);
  EXPECT_EQ(recorder->failures[0]->domain, platform::kPOSIXErrorDomain);
  EXPECT_EQ(recorder->failures[0]->description(), "Connection refused");
  ::close(bound);
}

TEST_F(TransportFixture, LargeWritesAreBufferedAndArriveWhole) {
  auto t = make<KZMQTTCFSocketTransport>(broker->port(), false);
  expectConnack(*t);
  // Drops the CONNACK, so that the next wait counts only the SUBACK: two header bytes, the
  // two-byte message id and one return code, 5 in all.
  recorder->received.clear();
  // Subscribe to our own topic, then publish 8 MiB: the socket takes it in parts.
  ASSERT_TRUE(t->send(KZMQTTMessage::subscribeMessage(1, {{"kz/big", 0}})->wireFormat()));
  ASSERT_TRUE(loop.runUntil([&] { return recorder->received.size() >= 5; }, 10));
  recorder->received.clear();
  recorder->chunks.clear();
  Bytes payload(8 << 20);
  // The multiplier is odd, so the values repeat only after 256 bytes: index 8 gives 248 and index
  // 9 wraps to 23. A lost or swapped part would show.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 31);
  // At QoS 0 and without a message id the broker's copy equals the frame sent, so the two can be
  // compared directly. The frame is 8388621 bytes: 1 type byte, 4 length bytes, 8 for the topic
  // and 8388608 of payload.
  Bytes frame = KZMQTTMessage::publishMessage(payload, "kz/big", 0, 0, false, false)->wireFormat();
  // Returns true although the loop has yet to run. The rest of the frame goes out while the wait
  // below turns the loop, and the echo comes in at the same time.
  ASSERT_TRUE(t->send(frame));
  ASSERT_TRUE(loop.runUntil([&] { return recorder->received.size() >= frame.size(); }, 30));
  EXPECT_EQ(recorder->received, frame);
  // Incoming data is handed over in pieces of at most 768 bytes, so this frame takes at least
  // 10923 reports.
  for (size_t c : recorder->chunks) EXPECT_LE(c, 768u);
  t->close();
}

TEST_F(TransportFixture, TLSWithTheStreamsOwnValidation) {
  auto ok = make<KZMQTTCFSocketTransport>(broker->tlsPort(), true);
  expectConnack(*ok);
  ok->close();
}

TEST_F(TransportFixture, TLSByHostNameAndWithPresentedChain) {
  // Connects by name instead of address, so here the certificate has to match `localhost`.
  auto byName = make<KZMQTTCFSocketTransport>(broker->tlsChainPort(), true, "localhost");
  expectConnack(*byName);
  byName->close();
}

TEST_F(TransportFixture, TLSWrongCAFails) {
  auto t = make<KZMQTTCFSocketTransport>(broker->tlsPort(), true);
  // Only the CA file differs from the passing test on the same port, so the failure comes from the
  // chain.
  t->caFile = broker->certificates().otherCaFile.string();
  expectFailure(*t, -9807);
}

TEST_F(TransportFixture, TLSWrongHostFails) {
  // The CA file stays the one that opens `tlsPort`. What differs is the certificate behind this
  // port, and the stream reports it with the same code as a bad chain.
  auto t = make<KZMQTTCFSocketTransport>(broker->tlsOtherHostPort(), true);
  expectFailure(*t, -9807);
}

TEST_F(TransportFixture, TLSSelfSignedWithoutPolicyFails) {
  auto t = make<KZMQTTCFSocketTransport>(broker->tlsSelfSignedPort(), true);
  expectFailure(*t, -9807);
}

TEST_F(TransportFixture, PolicyTransportPinnedKeyOpens) {
  auto t = make<KZMQTTSSLSecurityPolicyTransport>(broker->tlsSelfSignedPort(), true);
  t->securityPolicy = KZMQTTSSLSecurityPolicy::defaultPolicy();
  t->securityPolicy->SSLPinningMode = KZMQTTSSLPinningModePublicKey;
  t->securityPolicy->allowInvalidCertificates = true;
  // The same port fails without a policy. Allowing invalid certificates and pinning the key of the
  // one presented is what opens it.
  t->securityPolicy->setPinnedCertificates(std::vector<Bytes>{broker->certificates().selfSignedDER});
  expectConnack(*t);
  t->close();
}

TEST_F(TransportFixture, PolicyTransportWrongPinIsReportedAsFailure) {
  auto t = make<KZMQTTSSLSecurityPolicyTransport>(broker->tlsSelfSignedPort(), true);
  t->securityPolicy = KZMQTTSSLSecurityPolicy::defaultPolicy();
  t->securityPolicy->SSLPinningMode = KZMQTTSSLPinningModePublicKey;
  t->securityPolicy->allowInvalidCertificates = true;
  // Pins a certificate other than the one this port presents.
  t->securityPolicy->setPinnedCertificates(std::vector<Bytes>{broker->certificates().serverDER});
  // The policy's refusal has a code and domain of its own, unlike the stream's -9807 in the tests
  // above.
  expectFailure(*t, KZMQTTErrorServerNotTrusted);
  EXPECT_EQ(recorder->failures[0]->domain, "MQTT");
}

TEST_F(TransportFixture, PolicyTransportChainWithAndWithoutCA) {
  for (uint16_t port : {broker->tlsPort(), broker->tlsChainPort()}) {
    for (bool pinCA : {true, false}) {
      // Needed in each round: the counts add up, and `make` hands the current recorder to the
      // transport.
      recorder = std::make_shared<Recorder>();
      auto t = make<KZMQTTSSLSecurityPolicyTransport>(port, true);
      t->securityPolicy = KZMQTTSSLSecurityPolicy::defaultPolicy();
      t->securityPolicy->SSLPinningMode = KZMQTTSSLPinningModePublicKey;
      // The server's certificate is pinned in both cases and invalid certificates are not allowed,
      // so the CA pin alone decides: with it both ports open, without it both fail.
      std::vector<Bytes> pins{broker->certificates().serverDER};
      if (pinCA) pins.push_back(broker->certificates().caDER);
      t->securityPolicy->setPinnedCertificates(pins);
      SCOPED_TRACE(testing::Message() << "port " << port << " pinCA " << pinCA);
      if (pinCA) {
        expectConnack(*t);
        t->close();
      } else {
        expectFailure(*t, KZMQTTErrorServerNotTrusted);
      }
    }
  }
}

TEST_F(TransportFixture, PolicyTransportModeNoneStillChecksTheHost) {
  auto t = make<KZMQTTSSLSecurityPolicyTransport>(broker->tlsOtherHostPort(), true);
  // The default policy pins nothing, yet a certificate for another host must still be refused.
  t->securityPolicy = KZMQTTSSLSecurityPolicy::defaultPolicy();
  expectFailure(*t, KZMQTTErrorServerNotTrusted);
}

TEST_F(TransportFixture, ClientCertificatesFromPKCS12) {
  const std::string p12 = broker->certificates().clientP12.string();
  EXPECT_TRUE(KZMQTTCFSocketTransport::clientCertsFromP12(p12, std::string("secret")));
  // A wrong password, a missing file, no path and no password each give an empty result, not a
  // crash or an exception.
  EXPECT_FALSE(KZMQTTCFSocketTransport::clientCertsFromP12(p12, std::string("wrong")));
  EXPECT_FALSE(KZMQTTCFSocketTransport::clientCertsFromP12(p12 + ".missing", std::string("secret")));
  EXPECT_FALSE(KZMQTTCFSocketTransport::clientCertsFromP12(std::nullopt, std::string("secret")));
  EXPECT_FALSE(KZMQTTCFSocketTransport::clientCertsFromP12(p12, std::nullopt));
  // A client identity goes along in the handshake.
  auto t = make<KZMQTTCFSocketTransport>(broker->tlsPort(), true);
  t->certificates = KZMQTTCFSocketTransport::clientCertsFromP12(p12, std::string("secret"));
  expectConnack(*t);
  t->close();
}

// A TLS write to a peer that hung up must fail, not raise SIGPIPE: the default disposition,
// which this test keeps, would kill the whole process.
TEST_F(TransportFixture, TLSWriteToAClosedPeerFailsWithoutSigpipe) {
  struct sigaction disposition {};
  // With a null new action the call only reads the current disposition. If SIGPIPE were ignored or
  // handled, the test would pass without proving anything.
  sigaction(SIGPIPE, nullptr, &disposition);
  ASSERT_EQ(disposition.sa_handler, SIG_DFL);
  kztest::LoopbackProxy proxy(broker->tlsPort());
  auto t = make<KZMQTTCFSocketTransport>(proxy.port(), true);
  expectConnack(*t);
  proxy.close();
  // The run loop stays still here, so the transport has not read the close yet; the first
  // write draws a reset from the closed socket and a later one meets EPIPE.
  for (int spins = 0; proxy.connections() > 0 && spins < 1000000; ++spins) {
  }
  // Proves that the spin ended because the proxy dropped the connection and not because it ran out
  // of turns.
  ASSERT_EQ(proxy.connections(), 0u);
  const Bytes ping{0xC0, 0x00};
  bool failed = false;
  // The first writes may still succeed, since the socket learns of the reset only afterwards. The
  // loop stops at the first refusal and gives up after 50.
  for (int i = 0; i < 50 && !failed; ++i) failed = !t->send(ping);
  EXPECT_TRUE(failed);
  sigset_t mask, pending;
  // With a null set the first argument is ignored and the call only reads the mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "the thread's signal mask is restored";
  // A SIGPIPE that was blocked during the write and never consumed would still be pending here and
  // would strike once unblocked.
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  t->close();  // close_notify to the gone peer: no SIGPIPE either
}

// Installs a resolver for the test's duration.
struct ScopedResolver {
  explicit ScopedResolver(platform::HostResolverFunction resolver) {
    platform::setHostResolverForTesting(std::move(resolver));
  }
  ~ScopedResolver() { platform::setHostResolverForTesting(nullptr); }
  // A copy's destructor would remove the resolver while the original still relied on it.
  ScopedResolver(const ScopedResolver&) = delete;
  ScopedResolver& operator=(const ScopedResolver&) = delete;
};

// A resolver that holds every look-up until released, then answers with loopback. Its state is
// shared with the look-up threads, which may outlive the test.
class StalledResolver {
 public:
  // The lambda captures the shared state and not `this`, so a look-up thread can finish after this
  // object is gone.
  StalledResolver()
      : installed_([s = state_](const std::string&, const std::string& service) {
          std::unique_lock lock(s->mutex);
          // Counts the look-ups that have started and never goes down. The wait below gives up the
          // mutex, so several can be held at once.
          ++s->waiting;
          // Bounded, so that a look-up made on the loop's own thread fails the test instead of
          // hanging it.
          s->changed.wait_for(lock, std::chrono::seconds(30), [&] { return s->released; });
          // The lock is held until the look-up below returns, so whoever reads the new count
          // through `answered()` knows that the answer is ready. The requested name is ignored;
          // only the service is passed on.
          ++s->answered;
          return platform::systemResolveHost("127.0.0.1", service);
        }) {}
  // Also frees held look-ups when a failed assertion leaves the test early. The resolver itself is
  // removed afterwards, when `installed_` is destroyed.
  ~StalledResolver() { release(); }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  int waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting;
  }
  int answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->answered;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int waiting = 0, answered = 0;
  };
  // Must stay above `installed_`: members are initialised in order of declaration, and the lambda
  // copies this pointer.
  std::shared_ptr<State> state_ = std::make_shared<State>();
  ScopedResolver installed_;
};

// A name server that does not answer must not hold up the run loop that opens the connection: the
// loop goes on serving every other connection and timer of its thread, and a transport closed
// meanwhile hears nothing when the answer comes.
TEST_F(TransportFixture, StalledNameLookupLeavesTheLoopServing) {
  StalledResolver resolver;
  // Each of the three transports gets a recorder of its own; the fixture's serves the one that
  // connects normally.
  auto waiting = std::make_shared<Recorder>(), abandoned = std::make_shared<Recorder>();
  auto stalled = make<KZMQTTCFSocketTransport>(broker->port(), false, "broker.stalled.test");
  stalled->delegate = waiting;
  stalled->open();
  // A look-up on the calling thread would have held `open()` until its 30 seconds ran out, and the
  // count would be 1 here.
  EXPECT_EQ(resolver.answered(), 0) << "open() waited for the look-up";
  auto dropped = make<KZMQTTCFSocketTransport>(broker->port(), false, "broker.stalled.test");
  dropped->delegate = abandoned;
  dropped->open();
  // Both look-ups are in progress together, so the second did not queue behind the first.
  ASSERT_TRUE(loop.runUntil([&] { return resolver.waiting() == 2; }, 10));

  auto other = make<KZMQTTCFSocketTransport>(broker->port(), false);
  // A full handshake while both names are still held shows that the loop is serving other
  // connections.
  expectConnack(*other);
  dropped->close();
  // Closed and let go with its look-up still pending, so the answer later comes for a transport
  // the test no longer holds.
  dropped.reset();
  EXPECT_FALSE(waiting->settled());

  resolver.release();
  ASSERT_TRUE(loop.runUntil([&] { return waiting->settled(); }, 10));
  EXPECT_EQ(waiting->opened, 1);
  // The abandoned look-up must have answered too, or its silence would prove nothing.
  ASSERT_TRUE(loop.runUntil([&] { return resolver.answered() == 2; }, 10));
  loop.runFor(0.05);  // the abandoned answer's turn on the loop
  EXPECT_FALSE(abandoned->settled());
  stalled->close();
  other->close();
}

TEST_F(TransportFixture, UnknownHostNameIsAFailure) {
  ScopedResolver unknown([](const std::string&, const std::string&) {
    platform::HostResolution answer;
    // The resolver's status is turned into a host error under the CFNetwork domain, and the
    // description keeps the resolver's own text.
    answer.status = EAI_NONAME;
    return answer;
  });
  auto t = make<KZMQTTCFSocketTransport>(broker->port(), false, "no-such-host.invalid");
  expectFailure(*t, platform::kCFHostErrorUnknown);
  EXPECT_EQ(recorder->failures[0]->domain, platform::kCFNetworkErrorDomain);
  EXPECT_EQ(recorder->failures[0]->description(), gai_strerror(EAI_NONAME));
}

// TLS contexts are shared per CA file, but what the file says is what counts: one rewritten in
// place is read again, whichever way it changed.
TEST_F(TransportFixture, TLSTrustsACAFileAsItNowReads) {
  // The same path is used in all three rounds, so a context remembered by file name alone would
  // give the previous round's verdict.
  const auto anchors = dir->path() / "anchors.pem";
  const auto& certificates = broker->certificates();
  // This order covers both changes: from refused to accepted, and back to refused.
  for (bool trusted : {false, true, false}) {
    std::filesystem::copy_file(trusted ? certificates.caFile : certificates.otherCaFile, anchors,
                               std::filesystem::copy_options::overwrite_existing);
    recorder = std::make_shared<Recorder>();
    auto t = make<KZMQTTCFSocketTransport>(broker->tlsPort(), true);
    t->caFile = anchors.string();
    SCOPED_TRACE(trusted ? "trusted CA" : "other CA");
    if (trusted) {
      expectConnack(*t);
      t->close();
    } else {
      expectFailure(*t, platform::kStreamSSLErrorCertChainInvalid);
    }
  }
}

}  // namespace
