// The HTTP client against the cloud emulator over real HTTPS on loopback.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "CloudCertificates.h"
#include "CloudFixture.h"
#include "LoopbackConnections.h"
#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/FormEncoding.h"
#include "platform/HttpSession.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"
#include "platform/URL.h"

using namespace platform;

namespace {

// Builds a fault in one expression: the lambda changes only the fields it names and the rest keep
// their defaults, so the result can go straight into setFault or a table of cases.
template <typename Set>
kzcloud::Fault fault(Set set) {
  kzcloud::Fault f;
  set(f);
  return f;
}

// Collects what a completion handler received. The handlers fill it by one aggregate assignment,
// {true, response, body, error}, so the order of the first four fields must match that list. The
// waiting loops poll done, which stays false until a handler has run.
struct DataResult {
  bool done = false;
  std::optional<HttpResponse> response;
  std::optional<Bytes> body;
  OptionalError error;
  // Dereferences the body unchecked and throws if the text is not JSON, so call it only after the
  // request is known to have succeeded.
  nlohmann::json json() const { return nlohmann::json::parse(textOf(*body)); }
};

// Gives each test a session, a request builder and a blocking send. gtest makes a new fixture for
// each test, so the cookies in session_ carry over between the requests of one test but not from
// one test to the next.
class HttpSessionTest : public kztest::CloudTest {
 protected:
  std::shared_ptr<HttpSession> session_ = [] {
    auto configuration = HttpSession::Configuration::ephemeral();
    configuration.acceptableContentTypes = {"application/json", "text/html", "image/*"};
    return HttpSession::make(configuration);
  }();

  // functionId is appended to the base URL as it stands, so it may carry a query, as
  // "test/echo?c=3" does. The request names the emulator's own CA file; a test that puts another
  // one there expects the connection to be refused.
  HttpRequest request(const std::string& functionId, const std::string& method = "POST") {
    HttpRequest r;
    r.method = method;
    r.url = cloud_->baseURL() + functionId;
    r.tls.caFile = cloud_->caFile().string();
    r.timeout = 10;
    return r;
  }

  // Starts the request and turns the run loop until its completion has run. The handler writes
  // into a local by reference, so the wait has to come before the return.
  DataResult send(HttpRequest r, HttpSession::ProgressHandler upload = nullptr) {
    DataResult result;
    auto task = session_->dataTask(std::move(r), std::move(upload), nullptr,
                                   [&](const auto&, const auto& response, const auto& body, const auto& error) {
                                     result = {true, response, body, error};
                                   });
    task->resume();
    EXPECT_TRUE(runUntil([&] { return result.done; }));
    return result;
  }
};

// The echo returns the parameters as the server decoded them, so numbers and flags come back as
// text: 5 as "5", true as "1". List items travel under the repeated key list[], and an entry of a
// dictionary under dict[k].
TEST_F(HttpSessionTest, FormPostReachesTheServerDecodedExactly) {
  nlohmann::json params = {{"text", "a b&c=d/é"}, {"int", 5},    {"neg", -12},     {"float", 0.5},
                           {"flag", true},        {"empty", ""}, {"list", {1, 2}}, {"dict", {{"k", "v"}}}};
  auto r = request("test/echo");
  r.body = bytesOf(queryString(params));
  r.setHeader("Content-Type", "application/x-www-form-urlencoded");
  auto result = send(r);
  ASSERT_FALSE(result.error) << result.error->description();
  auto echoed = result.json()["data"]["params"];
  EXPECT_EQ(echoed["text"], "a b&c=d/é");
  EXPECT_EQ(echoed["int"], "5");
  EXPECT_EQ(echoed["neg"], "-12");
  EXPECT_EQ(echoed["float"], "0.5");
  EXPECT_EQ(echoed["flag"], "1");
  EXPECT_EQ(echoed["empty"], "");
  EXPECT_EQ(echoed["list[]"], "2");  // repeated keys: the server keeps the last
  EXPECT_EQ(echoed["dict[k]"], "v");
  EXPECT_EQ(result.response->statusCode, 200);
  EXPECT_EQ(result.response->mimeType(), "application/json");
}

TEST_F(HttpSessionTest, CertificateChecksArePerRequest) {
  kztest::TempDir otherDir;
  kzcloud::CertificateFiles other;
  // A second CA that did not sign the emulator's certificate. Naming it in caFile leaves the chain
  // without a trusted root, which is what makes the request fail.
  ASSERT_TRUE(kzcloud::generateCertificates(otherDir.path(), {"127.0.0.1"}, other));

  auto untrusted = request("test/echo");
  untrusted.tls.caFile = other.caFile.string();
  auto refused = send(untrusted);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, kURLErrorServerCertificateUntrusted) << refused.error->userInfo.dump();

  // One request that switches checking off...
  auto lax = untrusted;
  lax.tls.verifyPeer = false;
  lax.tls.verifyHost = false;
  EXPECT_FALSE(send(lax).error);
  // ...never weakens the next one, even on a connection that could be reused.
  auto again = send(untrusted);
  ASSERT_TRUE(again.error);
  EXPECT_EQ(again.error->code, kURLErrorServerCertificateUntrusted);
}

// Starts the emulator with a certificate for cloud.invalid, a name the requests do not use. The
// request still names the right CA, so the host name is the only thing wrong.
class MisnamedCloudTest : public HttpSessionTest {
  kzcloud::CloudEmulator::Options options() override {
    auto o = HttpSessionTest::options();
    o.certificateNames = {"cloud.invalid"};
    return o;
  }
};

// The two requests differ in verifyHost alone and neither touches verifyPeer. The strict one
// therefore fails because of the name, with the same error code as an unknown CA gives.
TEST_F(MisnamedCloudTest, HostCheckCanBeLeftOutWhileTheChainIsStillChecked) {
  auto strict = send(request("test/echo"));
  ASSERT_TRUE(strict.error);
  EXPECT_EQ(strict.error->code, kURLErrorServerCertificateUntrusted);
  auto r = request("test/echo");
  r.tls.verifyHost = false;
  EXPECT_FALSE(send(r).error);
}

// A CA setting that names a FIFO would hang the HTTP thread in the TLS library's open(): the
// request fails at once with an error that says what is wrong.
TEST_F(HttpSessionTest, CaFileThatIsNoRegularFileFailsTheRequestAtOnce) {
  const auto fifo = peerDir_.path() / "ca.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO, a directory and a device all exist, so a mere test for existence would let them
  // through. /dev/zero would also feed a reader without end.
  for (const std::string& ca : {fifo.string(), peerDir_.path().string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(ca);
    auto r = request("test/echo");
    r.tls.caFile = ca;
    auto result = send(r);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, kURLErrorServerCertificateUntrusted);
    EXPECT_NE(result.error->description().find("CA file unusable"), std::string::npos) << result.error->description();
  }
  // Nothing reached the server for any of the three paths, so the refusal comes before a request
  // is sent.
  EXPECT_TRUE(cloud_->receivedRequests().empty());
}

// The parts of each text, also when a text comes back after others (the last one parsed is kept).
TEST(URLTest, PartsOfEachTextInTurn) {
  // The expected parts of one text. For an invalid text only valid counts, since the loop goes on
  // to the next case before it compares the rest.
  struct Case {
    const char* text;
    bool valid;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* query;
  };
  // The scheme comes out in lower case, while the host keeps the spelling of the text.
  const Case a{"HTTPS://Cloud.example:8443/api/f?x=1", true, "https", "Cloud.example", 8443, "/api/f", "x=1"};
  // The brackets around an IPv6 address are not part of host. Port is 0 when the text names none,
  // not the default port of the scheme, and a missing query is an empty string.
  const Case b{"http://[::1]/", true, "http", "::1", 0, "/", ""};
  const Case bad{"no scheme here", false, "", "", 0, "", ""};
  // The order has a repeat (a, a), a return after another text (b, a), a repeated failure (bad,
  // bad) and a good text after a failure. A kept result handed out for the wrong text would fail
  // one of these steps.
  for (const Case& c : {a, a, b, a, bad, bad, b}) {
    SCOPED_TRACE(c.text);
    auto url = URL::parse(c.text);
    ASSERT_EQ(url.has_value(), c.valid);
    if (!url) continue;
    // absolute is the input unchanged, so the upper-case HTTPS of the first case is still there
    // although scheme is lowered.
    EXPECT_EQ(url->absolute, c.text);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->query, c.query);
  }
}

// Header fields by name: the first spelling of a name stands for all, its values joined in order.
TEST(HttpResponseTest, HeaderFieldsJoinRepeatedNamesUnderTheFirstSpelling) {
  HttpResponse response;
  response.headers = {
      {"Set-Cookie", "a=1"}, {"Content-Type", "application/json"}, {"set-cookie", "b=2"}, {"SET-COOKIE", "c=3"}};
  // Names are compared without regard to case: set-cookie and SET-COOKIE both add to the
  // Set-Cookie entry that came first, and Content-Type between them does not break the join.
  EXPECT_EQ(response.headerFields(),
            (nlohmann::json{{"Set-Cookie", "a=1, b=2, c=3"}, {"Content-Type", "application/json"}}));
  // No headers give an empty JSON object, not a JSON null, and the two do not compare equal.
  EXPECT_EQ(HttpResponse{}.headerFields(), nlohmann::json::object());
}

// Plain http only to this machine, unless the host allows it in so many words.
TEST(HttpTransportTest, PlainHttpGoesOnlyToThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const Case& c : {Case{"https://cloud.kz-home.example/api/", true}, Case{"http://127.0.0.1:8080/", true},
                        Case{"http://127.9.9.9/", true}, Case{"http://localhost/", true},
                        Case{"http://[::1]:80/", true}, Case{"http://198.51.100.7/api/", false},
                        Case{"http://cloud.kz-home.example/", false}, Case{"HTTP://10.0.0.1/", false}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(HttpSession::allowsTransport(c.url), c.allowed);
    // The setting is read on each call, so it takes effect at once. It is shared by the whole
    // process and must be cleared before the next case, whose first expectation assumes it is not
    // set.
    Settings::shared().set("KZ_ALLOW_INSECURE_HTTP", "1");
    EXPECT_TRUE(HttpSession::allowsTransport(c.url));
    Settings::shared().clear("KZ_ALLOW_INSECURE_HTTP");
  }
}

TEST_F(HttpSessionTest, TimeOutEndsTheRequest) {
  // The server holds its reply for 5 seconds against a time-out of 0.3, so the time-out comes
  // first.
  cloud_->setFault("test/echo", fault([](kzcloud::Fault& f) { f.delay = 5; }));
  for (bool manual : {false, true}) {
    // The wait is the network's, on real time, whatever clock drives the run loop's timers.
    std::optional<ManualClockGuard> clock;
    if (manual) clock.emplace();
    auto r = request("test/echo");
    r.timeout = 0.3;
    DataResult result;
    auto task =
        session_->dataTask(r, nullptr, nullptr, [&](const auto&, const auto& response, auto body, const auto& error) {
          result = {true, response, body, error};
        });
    task->resume();
    auto& loop = RunLoop::main();
    // Counts passes instead of asking a clock for a deadline: 400 passes of 0.05 seconds give
    // about 20 seconds, well over the time-out of 0.3.
    for (int i = 0; i < 400 && !result.done; ++i) loop.runOnce(0.05);  // a manual clock stands still
    ASSERT_TRUE(result.done) << (manual ? "manual clock" : "real clock");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, kURLErrorDomain);
    EXPECT_EQ(result.error->code, kURLErrorTimedOut);
    // The time ran out before the delayed reply, so there is no response to hand on with the
    // error.
    EXPECT_FALSE(result.response);
  }
}

// A host has a dozen requests in libcurl at once; the others wait their turn in the engine. Their
// time-out runs from their start, and a cancel reaches them where they wait.
TEST_F(HttpSessionTest, RequestsBeyondWhatAHostTakesWaitWithTheirOwnTimeOutAndCancel) {
  cloud_->setFault("test/echo", fault([](kzcloud::Fault& f) { f.delay = 1.5; }));
  // Twice the connection limit is the number of requests the engine takes for one host at a time.
  // The loop starts them in index order, so index kAdmitted is the first that has to wait.
  constexpr int kAdmitted = 2 * HttpSession::kMaximumConnectionsPerHost;
  // The three extra requests each wait for a different end: one runs out of time, one is
  // cancelled, and the last is answered once there is room.
  std::vector<DataResult> results(kAdmitted + 3);
  std::vector<std::shared_ptr<HttpTask>> tasks;
  int endedBefore = -1;  // how many of the first dozen had ended when the short one did
  for (size_t i = 0; i < results.size(); ++i) {
    auto r = request("test/echo");
    if (i == kAdmitted) r.timeout = 0.2;  // waits, and runs out of time while it waits
    tasks.push_back(session_->dataTask(
        r, nullptr, nullptr, [&, i](const auto&, const auto& response, auto body, const auto& error) {
          results[i] = {true, response, body, error};
          // This session reports on the main thread, where the handlers run one after another, so
          // the count can read the other results without a lock.
          if (i == kAdmitted)
            endedBefore =
                int(std::count_if(results.begin(), results.begin() + kAdmitted, [](auto& d) { return d.done; }));
        }));
    tasks.back()->resume();
  }
  // The loop has not been turned yet, so this request is cancelled while it is still waiting for
  // its turn.
  tasks[kAdmitted + 1]->cancel();
  EXPECT_FALSE(results[kAdmitted + 1].done) << "a cancel is reported later, never inside cancel()";
  ASSERT_TRUE(runUntil([&] { return std::all_of(results.begin(), results.end(), [](auto& d) { return d.done; }); }));
  ASSERT_TRUE(results[kAdmitted].error);
  EXPECT_EQ(results[kAdmitted].error->code, kURLErrorTimedOut);
  EXPECT_EQ(endedBefore, 0) << "the short time-out ran out while the first requests were still being answered";
  ASSERT_TRUE(results[kAdmitted + 1].error);
  EXPECT_EQ(results[kAdmitted + 1].error->code, kURLErrorCancelled);
  // The admitted requests and the last waiting one must all succeed: the two that ended early may
  // neither hold a place nor keep those behind them from starting.
  for (size_t i = 0; i < results.size(); ++i) {
    if (i == kAdmitted || i == kAdmitted + 1) continue;
    EXPECT_FALSE(results[i].error) << i << ": " << (results[i].error ? results[i].error->description() : "");
  }
}

TEST_F(HttpSessionTest, EndsReachTheMainThreadWhereverTheTaskStarted) {
  for (bool fromMain : {true, false}) {
    DataResult result;
    // resuming is true only while resume() is on the stack. The completion copies it into
    // insideResume, which shows a completion called from within resume() itself.
    bool onMain = false, insideResume = false, resuming = false;
    auto task = session_->dataTask(request("test/echo"), nullptr, nullptr,
                                   [&](const auto&, const auto& response, auto body, const auto& error) {
                                     onMain = RunLoop::isMainThread();
                                     insideResume = resuming;
                                     result = {true, response, body, error};
                                   });
    if (fromMain) {
      resuming = true;
      task->resume();
      resuming = false;
    } else {
      // The thread only starts the task and is joined at once. The completion then has to find its
      // way to the main thread, whose loop is turned below.
      std::thread([&] { task->resume(); }).join();
    }
    ASSERT_TRUE(runUntil([&] { return result.done; }));
    EXPECT_FALSE(result.error) << result.error->description();
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(insideResume);
  }
  // A request that cannot be sent ends later too, never inside the caller's call.
  auto bad = request("test/echo");
  // The scheme alone is reason enough to refuse this request, so it could fail on the spot. The
  // check right after resume() makes sure the refusal is still reported later.
  bad.url = "ftp://127.0.0.1/x";
  bool ended = false;
  auto task = session_->dataTask(bad, nullptr, nullptr, [&](auto&&...) { ended = true; });
  task->resume();
  EXPECT_FALSE(ended);
  EXPECT_TRUE(runUntil([&] { return ended; }));
}

// Easy handles are reused from one request to the next, those of plain GETs and form POSTs
// without a reset: nothing of a request may stay behind, whatever kind of request comes next.
TEST_F(HttpSessionTest, RequestsInTurnCarryNothingOfTheOnesBefore) {
  auto post = request("test/echo");
  post.body = bytesOf("a=1&b=2");
  post.setHeader("Content-Type", "application/x-www-form-urlencoded");
  post.setHeader("X-Only-Once", "yes");
  // Sends a GET and reads from the echo what the server saw. A method, header or form field left
  // over from the request before would show up here. An ASSERT inside a lambda leaves only the
  // lambda, so the test goes on after a failure.
  auto expectPlainGet = [&](const char* after) {
    auto get = send(request("test/echo?c=3", "GET"));
    ASSERT_FALSE(get.error) << after << ": " << get.error->description();
    auto echoed = get.json()["data"];
    EXPECT_EQ(echoed["method"], "GET") << after;
    EXPECT_FALSE(echoed["headers"].contains("x-only-once")) << after;
    EXPECT_FALSE(echoed["params"].contains("a")) << after;
    EXPECT_EQ(echoed["params"]["c"], "3") << after;
  };
  // Each round goes through form POST, HEAD, PUT and a POST with progress, with plain requests in
  // between. Further rounds let handles that have served one kind of request meet the others
  // again.
  for (int round = 0; round < 3; ++round) {
    auto first = send(post);
    ASSERT_FALSE(first.error) << first.error->description();
    EXPECT_EQ(first.json()["data"]["method"], "POST");
    EXPECT_EQ(first.json()["data"]["headers"]["x-only-once"], "yes");
    expectPlainGet("after a form POST");

    auto head = send(request("test/echo", "HEAD"));
    ASSERT_FALSE(head.error) << head.error->description();
    EXPECT_EQ(head.response->statusCode, 200);
    EXPECT_TRUE(!head.body || head.body->empty());
    expectPlainGet("after a HEAD");  // a body again

    auto put = request("test/echo", "PUT");
    put.body = bytesOf("a=1");
    EXPECT_TRUE(send(put).error);  // the emulator takes GET and POST only
    // A method name set for the PUT and left on the handle would turn this POST into another PUT.
    auto afterPut = send(post);
    ASSERT_FALSE(afterPut.error) << afterPut.error->description();
    EXPECT_EQ(afterPut.json()["data"]["method"], "POST") << "after a PUT";

    bool reported = false;
    // reported lives for one round only and is captured by reference. If the handler stayed on the
    // handle, a later request would write to a variable that is gone.
    auto watched = send(post, [&](const HttpProgress&) { reported = true; });
    ASSERT_FALSE(watched.error) << watched.error->description();
    EXPECT_TRUE(reported);
    expectPlainGet("after a POST with progress");
  }

  // A request checked against another CA after plain ones with the cloud's: refused, and the
  // cloud's CA works again afterwards.
  kztest::TempDir otherDir;
  kzcloud::CertificateFiles other;
  ASSERT_TRUE(kzcloud::generateCertificates(otherDir.path(), {"127.0.0.1"}, other));
  auto foreign = request("test/echo?c=3", "GET");
  // Only the CA differs from the GETs before. A connection already opened under the cloud's CA
  // must not be used for this request, or it would succeed without its own check.
  foreign.tls.caFile = other.caFile.string();
  auto refused = send(foreign);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, kURLErrorServerCertificateUntrusted) << refused.error->userInfo.dump();
  expectPlainGet("after a request with another CA");
}

// Completions run in place on the main run loop: what they do there (start, cancel, wait for
// another request) must not disturb the transfers still running.
TEST_F(HttpSessionTest, CompletionsMayStartCancelAndWaitForOtherRequests) {
  cloud_->setFault("test/slow", fault([](kzcloud::Fault& f) { f.delay = 5; }));
  // Declared outside all the handlers because the completions that fill them may run inside one
  // another or after the first one has returned.
  DataResult slow, chained, nested;
  auto slowTask = session_->dataTask(request("test/slow"), nullptr, nullptr,
                                     [&](const auto&, const auto& response, auto body, const auto& error) {
                                       slow = {true, response, body, error};
                                     });
  slowTask->resume();
  bool first = false;
  auto task = session_->dataTask(request("test/echo"), nullptr, nullptr, [&](auto&&...) {
    first = true;
    // The delay of 5 seconds keeps this transfer running until now, so the cancel hits a live one
    // from inside another request's completion.
    slowTask->cancel();
    // The local handle next is dropped when this completion returns, yet the test waits for
    // chained below. A started request must therefore finish without its maker holding the task.
    auto next = session_->dataTask(request("test/echo"), nullptr, nullptr,
                                   [&](const auto&, const auto& response, auto body, const auto& error) {
                                     chained = {true, response, body, error};
                                   });
    next->resume();
    // A completion that waits on the loop for another request.
    auto inner = session_->dataTask(request("test/echo"), nullptr, nullptr,
                                    [&](const auto&, const auto& response, auto body, const auto& error) {
                                      nested = {true, response, body, error};
                                    });
    inner->resume();
    // Turns the run loop from inside one of its own callbacks. Other completions, such as those of
    // slow and chained, may run during this wait, before the outer one has returned.
    EXPECT_TRUE(runUntil([&] { return nested.done; }));
  });
  task->resume();
  ASSERT_TRUE(runUntil([&] { return first && slow.done && chained.done && nested.done; }));
  ASSERT_TRUE(slow.error);
  EXPECT_EQ(slow.error->code, kURLErrorCancelled);
  EXPECT_FALSE(chained.error) << chained.error->description();
  EXPECT_FALSE(nested.error) << nested.error->description();
}

// The session holds the queue it reports to: a serial queue that its maker lets go while a request
// is in flight still runs the completion (the sanitizers report a freed queue).
// A server that closes kept-alive connections after a second of rest, as many gateways do.
class HttpIdleCloseTest : public HttpSessionTest, public ::testing::WithParamInterface<bool> {
 protected:
  kzcloud::CloudEmulator::Options options() override {
    auto o = HttpSessionTest::options();
    // A short rest time lets the server close idle connections while the test is waiting for it.
    o.keepAliveSeconds = 1;
    return o;
  }
  // Sends `count` requests at once, the first `held` of them held by the server until they all
  // arrived (so that as many connections open); answers on the main loop or on a serial queue.
  std::vector<DataResult> burst(int count, int held) {
    // Each burst makes its own session. The second can meet connections of the first only where
    // these are kept beyond the session that opened them.
    auto configuration = HttpSession::Configuration::ephemeral();
    // The parameter chooses where completions run: true gives a serial queue, false leaves the
    // default, the main loop.
    if (GetParam()) configuration.completionQueue = DispatchQueue::serial("test.idle-close");
    auto session = HttpSession::make(configuration);
    // On the serial queue the handlers run on another thread than the waiting test, so the results
    // need the lock and done has to be atomic.
    std::mutex mutex;
    std::vector<DataResult> results(static_cast<size_t>(count));
    std::atomic<int> done{0};
    // Must be set before the first request goes out. An early reply would free its connection for
    // the next request, and fewer connections would open.
    if (held > 0) cloud_->holdReplies("test/echo");
    std::vector<std::shared_ptr<HttpTask>> tasks;
    for (size_t i = 0; i < results.size(); ++i) {
      tasks.push_back(session->dataTask(request("test/echo"), nullptr, nullptr,
                                        [&, i](const auto&, const auto& response, auto body, const auto& error) {
                                          std::lock_guard lock(mutex);
                                          results[i] = {true, response, body, error};
                                          // Counted only after the result is stored, so done ==
                                          // count means that each slot has been filled.
                                          ++done;
                                        }));
      tasks.back()->resume();
    }
    if (held > 0) {
      // A held reply keeps its connection occupied. With held equal to the connection limit, the
      // wait ends once that many requests have arrived, each on a connection of its own.
      EXPECT_TRUE(runUntil([&] { return cloud_->heldReplies() >= held; }));
      cloud_->releaseReplies("test/echo");
    }
    EXPECT_TRUE(runUntil([&] { return done == count; }));
    // The last handler raises done while it still holds the lock. Taking the lock here waits until
    // it has let go, before the mutex and the results it refers to are destroyed.
    std::lock_guard lock(mutex);
    return results;
  }
};

// The connections a burst leaves behind are closed by the server while they rest; the next
// burst finds every one of them dead, and each of its requests is still answered.
TEST_P(HttpIdleCloseTest, RequestsOnConnectionsTheServerClosedGoOnFreshOnes) {
  constexpr int kConnections = HttpSession::kMaximumConnectionsPerHost;
  // Twice the connection limit fills the engine for this host, and holding as many replies as
  // there are connections makes sure that all of them are opened.
  for (const auto& r : burst(2 * kConnections, kConnections)) ASSERT_FALSE(r.error) << r.error->description();
  ASSERT_TRUE(runUntil([&] { return kztest::openConnectionsTo(cloud_->port()) == 0; }))
      << "the server did not close the connections it kept alive";
  // Each closed connection stirred the loop once; none keeps it busy while it rests.
  int busyPasses = 0;
  // A pass with a wait of 0 only handles what is ready. The limit of 10 in 100 leaves room for a
  // few late wake-ups, while a loop that kept stirring for a closed socket would be busy in nearly
  // every pass.
  for (int pass = 0; pass < 100; ++pass) busyPasses += RunLoop::current().runOnce(0) ? 1 : 0;
  EXPECT_LT(busyPasses, 10);
  // Forgets the first burst, so that the count at the end covers the second one alone.
  cloud_->clearReceivedRequests();
  // No replies are held this time: the point is how requests fare when the connections kept from
  // before are dead.
  const auto again = burst(2 * kConnections, 0);
  for (size_t i = 0; i < again.size(); ++i) {
    ASSERT_TRUE(again[i].done);
    EXPECT_FALSE(again[i].error) << "request " << i << ": " << again[i].error->code << " "
                                 << again[i].error->description();
  }
  // Each was served once: a request that reached the server is never sent again.
  EXPECT_EQ(cloud_->receivedRequests().size(), again.size());
}

INSTANTIATE_TEST_SUITE_P(Engines, HttpIdleCloseTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SerialQueue" : "MainLoop"; });

TEST_F(HttpSessionTest, CompletionQueueLivesAsLongAsTheSessionReportingToIt) {
  cloud_->setFault("test/slow", fault([](kzcloud::Fault& f) { f.delay = 1; }));
  std::shared_ptr<HttpSession> session;
  {
    auto configuration = HttpSession::Configuration::ephemeral();
    // The queue is created straight into the configuration, so no variable of the test keeps it
    // alive after the block.
    configuration.completionQueue = DispatchQueue::serial("test.completions");
    session = HttpSession::make(configuration);
  }  // the session's copy of the queue is all that is left
  DispatchSemaphore ended(0);
  // Starts as true, so the expectation at the end holds only if the completion ran and wrote
  // false.
  std::atomic<bool> onMain{true};
  auto task = session->dataTask(request("test/slow"), nullptr, nullptr, [&](auto&&...) {
    onMain = RunLoop::isMainThread();
    ended.signal();
  });
  task->resume();
  // Blocks the test's thread instead of turning the run loop with runUntil, so the request has to
  // complete without the main loop's help.
  ASSERT_TRUE(ended.wait(30));
  EXPECT_FALSE(onMain);  // on the serial queue's thread
}

TEST_F(HttpSessionTest, CancelFromAnotherThreadEndsAMainLoopTransfer) {
  // A reply no slow machine reaches: only the cancel can end the transfer in time.
  cloud_->setFault("test/echo", fault([](kzcloud::Fault& f) { f.delay = 600; }));
  DataResult result;
  auto task = session_->dataTask(request("test/echo"), nullptr, nullptr,
                                 [&](const auto&, const auto& response, auto body, const auto& error) {
                                   result = {true, response, body, error};
                                 });
  task->resume();
  // The join makes sure that cancel() has returned before the loop is turned, so its end has to be
  // carried over to the main loop.
  std::thread([&] { task->cancel(); }).join();
  // The limit of 120 seconds gives a slow machine time and is still far below the reply's delay of
  // 600.
  ASSERT_TRUE(runUntil([&] { return result.done; }, 120));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, kURLErrorCancelled);
  // A cancelled task ends in the same state as an answered one; only the error code tells them
  // apart.
  EXPECT_EQ(task->state(), HttpTask::State::Completed);
}

TEST_F(HttpSessionTest, ResponseChecksRefuseBadStatusAndForeignContentTypes) {
  struct Case {
    kzcloud::Fault fault;
    int64_t code;  // 0: accepted
  } cases[] = {
      {fault([](kzcloud::Fault& f) { f.httpStatus = 404; }), kURLErrorBadServerResponse},
      {fault([](kzcloud::Fault& f) { f.httpStatus = 500; }), kURLErrorBadServerResponse},
      {fault([](kzcloud::Fault& f) { f.contentType = "application/octet-stream"; }), kURLErrorCannotDecodeContentData},
      {fault([](kzcloud::Fault& f) { f.contentType = "image/png"; }), 0},
      {fault([](kzcloud::Fault& f) { f.htmlBody = true; }), 0},
  };
  // Status and content type fail with different codes in the same domain: 404 and 500 give
  // kURLErrorBadServerResponse, a type outside the session's list gives
  // kURLErrorCannotDecodeContentData.
  for (const auto& c : cases) {
    cloud_->setFault("test/echo", c.fault);
    auto result = send(request("test/echo"));
    if (c.code == 0) {
      EXPECT_FALSE(result.error);
      continue;
    }
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, kHttpResponseSerializationErrorDomain);
    EXPECT_EQ(result.error->code, c.code);
    EXPECT_FALSE(result.body) << "a refused body is never handed on";
    // The response still comes with the error, so a caller can read the status and headers of what
    // was refused.
    ASSERT_TRUE(result.response);
  }
}

TEST_F(HttpSessionTest, CookiesAreKeptAndSentBack) {
  cloud_->setFault("test/echo", fault([](kzcloud::Fault& f) {
                     f.setCookie = "sid=s3cr3t; Path=/; HttpOnly";
                     // The fault is good for one reply, so the cookie in the second request comes
                     // from the session's store and not from a fresh Set-Cookie.
                     f.remaining = 1;
                   }));
  EXPECT_FALSE(send(request("test/echo")).error);
  ASSERT_EQ(session_->cookieStore()->allCookies().size(), 1u);
  auto result = send(request("test/echo"));
  EXPECT_EQ(result.json()["data"]["headers"]["cookie"], "sid=s3cr3t");
  // A request with its own Cookie field sends that field alone.
  auto own = request("test/echo");
  own.setHeader("Cookie", "a=1");
  EXPECT_EQ(send(own).json()["data"]["headers"]["cookie"], "a=1");
}

TEST_F(HttpSessionTest, MultipartUploadReportsProgressBeforeCompletion) {
  Bytes file(3 * 1024 * 1024);
  // The product is cut to a byte, so index 37 gives 259 - 256 = 3. As 7 is odd, each run of 256
  // bytes contains all byte values, among them zeros and line breaks that a text-minded encoder
  // could damage.
  for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 7);
  auto form = std::make_shared<MultipartFormData>();
  form->appendPartWithFormData(bytesOf("hello"), "greeting");
  form->appendPartWithFileData(file, "photo", "photo.bin", "application/octet-stream");
  auto r = request("test/echo");
  r.multipart = form;
  std::vector<HttpProgress> progress;
  bool completedSeen = false;
  bool progressAfterCompletion = false;
  DataResult result;
  auto task = session_->dataTask(
      r,
      [&](const HttpProgress& p) {
        // Upload progress and completion come as separate calls. The flag set by the completion
        // shows a progress report that arrives after it.
        if (completedSeen) progressAfterCompletion = true;
        progress.push_back(p);
      },
      nullptr,
      [&](const auto&, const auto& response, const auto& body, const auto& error) {
        completedSeen = true;
        result = {true, response, body, error};
      });
  task->resume();
  ASSERT_TRUE(runUntil([&] { return result.done; }));
  ASSERT_FALSE(result.error) << result.error->description();
  auto data = result.json()["data"];
  EXPECT_EQ(data["params"]["greeting"], "hello");
  ASSERT_EQ(data["files"].size(), 1u);
  EXPECT_EQ(data["files"][0]["size"], file.size());
  EXPECT_EQ(data["files"][0]["fileName"], "photo.bin");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().completed, progress.back().total);
  // The total counts the whole multipart body. Boundaries, part headers and the greeting come on
  // top of the 3145728 bytes of the file, so the two can never be equal.
  EXPECT_GT(progress.back().total, int64_t(file.size()));
  EXPECT_FALSE(progressAfterCompletion);
}

TEST_F(HttpSessionTest, FilePartFromAMissingPathIsRefused) {
  MultipartFormData form;
  OptionalError error;
  // The path is checked while the part is being added. The call reports the failure by its return
  // value and the error, and the form is left without a half-made part.
  EXPECT_FALSE(form.appendPartWithFileURL(peerDir_.path() / "missing.bin", "f", &error));
  EXPECT_TRUE(error);
  EXPECT_TRUE(form.parts().empty());
}

TEST_F(HttpSessionTest, CancelReportsTheCancelCode) {
  cloud_->setFault("test/echo", fault([](kzcloud::Fault& f) { f.delay = 5; }));
  DataResult result;
  auto task = session_->dataTask(request("test/echo"), nullptr, nullptr,
                                 [&](const auto&, const auto& response, const auto& body, const auto& error) {
                                   result = {true, response, body, error};
                                 });
  task->resume();
  // Follows resume() directly, before the loop has been turned. The reply is delayed by 5 seconds,
  // so the cancel code cannot lose to an answer.
  task->cancel();
  EXPECT_FALSE(result.done) << "a cancel is reported later, never inside cancel()";
  ASSERT_TRUE(runUntil([&] { return result.done; }));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, kURLErrorCancelled);
}

TEST_F(HttpSessionTest, OnlyHttpUrlsAreFetched) {
  auto r = request("test/echo");
  // libcurl itself can read file URLs, so the session has to hold to http and https.
  r.url = "file:///etc/passwd";
  auto result = send(r);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, kURLErrorUnsupportedURL);
}

// Downloads.

struct DownloadResult {
  // Filled by one aggregate assignment in collect(), so the field order must match it; the path of
  // the file stands where a data request has its body.
  bool done = false;
  std::optional<HttpResponse> response;
  std::optional<std::filesystem::path> file;
  OptionalError error;
};

// Adds to the session fixture a content to serve, a place to put it and adapters for the download
// handlers. A test binds a result with collect(), then passes the task and that same result to
// run().
class HttpDownloadTest : public HttpSessionTest {
 protected:
  std::string content_ = [] {
    // An odd length, 1048699 bytes, avoids round block sizes. The shifted term changes the pattern
    // every 256 bytes: byte 0 is 0 but byte 256 is 1. A resumed file with a block lost or doubled
    // at the seam would thus differ from the original.
    std::string s(1024 * 1024 + 123, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = char((i * 31) ^ (i >> 8));
    return s;
  }();

  // root_ comes from a base class, so it is already constructed when this initializer runs.
  std::filesystem::path destination_ = root_.path() / "out.bin";

  // result must be the object that collect() bound to this task, otherwise the wait would watch a
  // flag nobody sets. The task must not be null, since it is dereferenced at once.
  DownloadResult run(const std::shared_ptr<HttpTask>& task, DownloadResult& result) {
    task->resume();
    EXPECT_TRUE(runUntil([&] { return result.done; }));
    return result;
  }
  // The handler keeps a reference, so the result has to outlive the task.
  HttpSession::DownloadCompletion collect(DownloadResult& result) {
    return [&result](const auto&, const auto& response, const auto& file, const auto& error) {
      result = {true, response, file, error};
    };
  }
  // Sends every download to the same path whatever the response says. The function holds a pointer
  // to the fixture and reads destination_ when it is called.
  HttpSession::Destination destination() {
    return [this](const HttpResponse&) { return destination_; };
  }
  // Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened reads as
  // an empty string, which then fails the comparison with the expected content.
  std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(HttpDownloadTest, CutDownloadResumesToAnIdenticalFile) {
  // The third field makes the reply break off partway, here after half of the content: 524349 of
  // 1048699 bytes.
  cloud_->serveFile("blob.bin", {content_, "application/octet-stream", content_.size() / 2});
  auto r = request("files/blob.bin", "GET");
  DownloadResult first;
  run(session_->downloadTask(r, nullptr, destination(), collect(first)), first);
  ASSERT_TRUE(first.error);
  // The error of a cut download carries the means to go on: a string in userInfo that, turned back
  // into bytes, takes the place of the request in the second downloadTask call.
  ASSERT_TRUE(first.error->userInfo.contains(kDownloadResumeDataKey));
  Bytes resume = bytesOf(first.error->userInfo[kDownloadResumeDataKey].get<std::string>());

  std::vector<HttpProgress> progress;
  DownloadResult second;
  auto task = session_->downloadTask(
      resume, [&](const HttpProgress& p) { progress.push_back(p); }, destination(), collect(second));
  // Starting from resume data can yield no task at all, so this is checked before run()
  // dereferences it.
  ASSERT_TRUE(task);
  run(task, second);
  ASSERT_FALSE(second.error) << second.error->userInfo.dump();
  // 206 Partial Content shows that the server sent a range and not the whole file again.
  EXPECT_EQ(second.response->statusCode, 206);
  EXPECT_EQ(*second.file, destination_);
  EXPECT_EQ(readAll(destination_), content_);
  ASSERT_FALSE(progress.empty());
  // Progress of a resumed download speaks of the whole file: the last report reads 1048699 of
  // 1048699, although only the remaining part was transferred this time.
  EXPECT_EQ(progress.back().completed, int64_t(content_.size()));
  EXPECT_EQ(progress.back().total, int64_t(content_.size()));
  EXPECT_GT(progress.front().completed, 0);
}

TEST_F(HttpDownloadTest, ChangedFileStartsOver) {
  cloud_->serveFile("blob.bin", {content_, "application/octet-stream", content_.size() / 3});
  DownloadResult first;
  run(session_->downloadTask(request("files/blob.bin", "GET"), nullptr, destination(), collect(first)), first);
  ASSERT_TRUE(first.error);
  std::string changed = content_;
  // One flipped bit leaves the size as it was, so the length cannot give the change away. Byte 10
  // lies in the third already received, so going on from the old part would keep the old byte and
  // fail the comparison below.
  changed[10] ^= 1;
  cloud_->serveFile("blob.bin", {changed});
  DownloadResult second;
  auto resume = bytesOf(first.error->userInfo[kDownloadResumeDataKey].get<std::string>());
  run(session_->downloadTask(resume, nullptr, destination(), collect(second)), second);
  ASSERT_FALSE(second.error) << second.error->userInfo.dump();
  // 200 instead of 206: the whole changed file was sent, and the part kept from the old one is not
  // in the result.
  EXPECT_EQ(second.response->statusCode, 200);
  EXPECT_EQ(readAll(destination_), changed);
}

TEST_F(HttpDownloadTest, AnyContentTypeIsAFileButErrorStatusIsNot) {
  // Downloads are not held to the session's list of content types: the resumed blob above came as
  // application/octet-stream, which a data task refuses.
  cloud_->serveFile("page.html", {"<html>not json</html>", "text/html"});
  DownloadResult ok;
  run(session_->downloadTask(request("files/page.html", "GET"), nullptr, destination(), collect(ok)), ok);
  ASSERT_FALSE(ok.error);
  EXPECT_EQ(readAll(destination_), "<html>not json</html>");

  DownloadResult missing;
  run(session_->downloadTask(request("files/none", "GET"), nullptr, destination(), collect(missing)), missing);
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.response->statusCode, 404);
  // An error status is no broken transfer, so there is nothing to resume from and the key is
  // absent.
  EXPECT_FALSE(missing.error->userInfo.contains(kDownloadResumeDataKey));
}

TEST_F(HttpDownloadTest, ResumeDataPointingOutsideTheDownloadFolderIsRefused) {
  // The file really exists, so the refusal below cannot be put down to a missing file.
  std::ofstream(root_.path() / "victim") << "x";
  nlohmann::json forged = {{"url", cloud_->baseURL() + "files/blob.bin"},
                           {"file", (root_.path() / "victim").string()},
                           {"validator", "\"x\""}};
  // Refused resume data gives a null task at once. No completion is called for it, so callers must
  // check the returned pointer.
  EXPECT_FALSE(session_->downloadTask(bytesOf(forged.dump()), nullptr, destination(), nullptr));
  // Data that does not parse ends the same way, with a null task and not with an exception from
  // the JSON parser.
  EXPECT_FALSE(session_->downloadTask(bytesOf("not json"), nullptr, destination(), nullptr));
}

}  // namespace
