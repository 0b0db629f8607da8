// The HTTP exchange against the cloud emulator, and the reply cache on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <utility>

#include "CloudFixture.h"
#include "KZConfig_Private.h"
#include "KZMultipartFormData.h"
#include "KZNetworkBase.h"
#include "KZNetworkCache.h"
#include "KZRequestSetup.h"
#include "platform/Clock.h"
#include "platform/Directories.h"
#include "platform/FormEncoding.h"
#include "platform/Settings.h"

namespace {

// Drives KZNetworkBase through whole exchanges and KZNetworkCache through stores and reads. A
// network test builds a KZRequestSetup and a matching request dictionary, hands both to the base
// object, and pumps with runUntil until the delegate below has recorded the expected number of
// outcomes; only then are the recorded KZResponseInfo values examined. The cache tests need no
// exchange: they build replies by hand, store them under a URL and read them back for a user
// scope. Settings, the session manager's trust records and the cookies are reached through static
// calls, so tests that change them also put them back.
struct Recorder : KZNetworkBaseDelegate {
  std::vector<KZResponseInfo> successes, failures, cancels;
  bool answers(Op op) const override { return op != Op::WillDestroy; }
  void networkDidSuccess(KZNetworkBase&, const KZResponseInfo& i) override { successes.push_back(i); }
  void networkDidFail(KZNetworkBase&, const KZResponseInfo& i) override { failures.push_back(i); }
  void networkDidCancel(KZNetworkBase&, const KZResponseInfo& i) override { cancels.push_back(i); }
  // Tests wait on this sum, not on the outcome they expect, so a request that ends the wrong way
  // stops the wait and fails at the next assertion instead of running into the time limit.
  size_t total() const { return successes.size() + failures.size() + cancels.size(); }
};

class KZNetworkBaseTest : public kztest::CloudTest {
 protected:
  std::shared_ptr<Recorder> delegate_ = std::make_shared<Recorder>();
  // Must stay below delegate_: members are initialised in declaration order, and this initialiser
  // passes delegate_ on.
  std::shared_ptr<KZNetworkBase> base_ = KZNetworkBase::initWithDelegate(delegate_);

  void SetUp() override {
    kztest::CloudTest::SetUp();
    // Reads cloud_, so the base SetUp has to run first. Without this setting the emulator's
    // certificate is reported as untrusted, as the certificate test shows by clearing it.
    platform::Settings::shared().set("KZ_CA_FILE", cloud_->caFile().string());
  }
  void TearDown() override {
    // The settings object is shared, so a path left here would carry over into tests that run
    // later.
    platform::Settings::shared().clear("KZ_CA_FILE");
    kztest::CloudTest::TearDown();
  }

  // The description holds the server and the function apart; prepare() joins them. The base URL
  // has to end in a slash, since the two are joined with nothing between them.
  std::shared_ptr<KZRequestSetup> setup(const std::string& functionId,
                                        nlohmann::json params = nlohmann::json::object()) {
    auto s = KZRequestSetup::model();
    s->serverURL = cloud_->baseURL();
    s->functionId = functionId;
    *s->params = std::move(params);
    return s;
  }
  // Copies the parameters and headers as they are now, so a change made to the setup afterwards
  // needs a new dictionary. The url entry is the server alone, because the function id is taken
  // from the setup. Empty parameters and absent headers leave their keys out altogether.
  nlohmann::json dictionary(const KZRequestSetup& s, const std::string& method = "POST") {
    nlohmann::json d = {{"url", *s.serverURL}, {"method", method}};
    if (!s.params->empty()) d["body"] = *s.params;
    if (s.requestHeader) d["requestHeader"] = *s.requestHeader;
    return d;
  }
  // Unwraps the emulator's echo of what it received. It dereferences result, which failures leave
  // empty, so call it for successes only.
  nlohmann::json echoed(const KZResponseInfo& info) {
    return nlohmann::json::parse(platform::textOf(*info.result))["data"];
  }
};

TEST_F(KZNetworkBaseTest, FlatteningBuildsUrlsAndBodyFromTheRequestDictionary) {
  auto s = setup("dev/list");
  nlohmann::json d = {{"url", "https://h.example/"},
                      {"method", "POST"},
                      {"body", {{"name", "a b"}, {"list", {1, 2}}, {"dict", {{"k", "v"}}}, {"same", "body"}}},
                      {"sign", {{"same", "sign"}}}};
  // The pairs come as texts of their own for a body built in parts; a form body needs only
  // their encoding, which is the same either way.
  auto formOnly = KZNetworkBase::prepare(*s, d);
  EXPECT_TRUE(formOnly.form.fields.empty());
  // Setting a block, even one that adds nothing, is what makes prepare() fill form.fields; the
  // encoded text stays the same.
  s->formDataBlock = [](KZMultipartFormData&) {};
  auto p = KZNetworkBase::prepare(*s, d);
  EXPECT_EQ(p.form.encoded, formOnly.form.encoded);
  EXPECT_EQ(p.prefix, "https://h.example/dev/list");
  EXPECT_EQ(p.requestURL, p.prefix);
  std::map<std::string, std::string> fields(p.form.fields.begin(), p.form.fields.end());
  // The map drops repeated keys, so equal sizes prove that the list had none. Here that means four
  // fields: name, list, dict and same.
  EXPECT_EQ(fields.size(), p.form.fields.size()) << "each key once in the body";
  EXPECT_TRUE(std::is_sorted(p.form.fields.begin(), p.form.fields.end()));
  EXPECT_EQ(fields["name"], "a b");
  EXPECT_EQ(fields["same"], "sign") << "a later dictionary wins in the body";
  EXPECT_EQ(nlohmann::json::parse(fields["list"]), (nlohmann::json{1, 2}));
  EXPECT_EQ(nlohmann::json::parse(fields["dict"]), (nlohmann::json{{"k", "v"}}));
  // The form sent is the same pairs encoded once, as a dictionary of those texts would be.
  nlohmann::json asDictionary(fields);
  // A JSON object iterates in key order, so this comparison also fixes the order of the encoded
  // pairs.
  EXPECT_EQ(p.form.encoded, platform::queryString(asDictionary));
  EXPECT_NE(p.targetURL.find("https://h.example/dev/list&"), std::string::npos);
  EXPECT_NE(p.targetURL.find("name=a%20b"), std::string::npos);
  // Four body entries and one sign entry make five pairs. Five '&' for five pairs means that each
  // pair brings its own separator, including the first one after the function id. Unlike the body,
  // this listing doesn't merge repeated keys.
  EXPECT_EQ(std::count(p.plainPairs.begin(), p.plainPairs.end(), '&'), 5) << "both 'same' pairs stay listed";
  EXPECT_EQ(p.options.timeout, 30);

  auto get = KZNetworkBase::prepare(*s, {{"url", "https://h.example/"}, {"method", "GET"}});
  EXPECT_EQ(get.targetURL, "https://h.example/dev/list");
  // With no timeOut in the description the limit depends on the method: 10 for GET, 30 for the
  // POST above. A timeOut that is set, such as the 5 below, replaces either.
  EXPECT_EQ(get.options.timeout, 10);
  s->functionId.reset();
  s->timeOut = 5;
  auto bare = KZNetworkBase::prepare(*s, {{"url", "https://h.example/"}, {"method", "GET"}, {"body", {{"a", 1}}}});
  // Without a function id the pairs follow the server URL directly, with no leading '&'.
  EXPECT_EQ(bare.targetURL, "https://h.example/a=1");
  EXPECT_EQ(bare.options.timeout, 5);
}

TEST_F(KZNetworkBaseTest, TrustFollowsTheHostKind) {
  struct Case {
    const char* url;
    bool validates, peer, host;
  } cases[] = {{"https://10.0.0.1/x", true, true, false},     {"https://10.0.0.1/x", false, false, false},
               {"https://999.1.1.1/x", true, true, false},    {"https://1.2.3/x", true, true, true},
               {"https://cloud.example/x", true, true, true}, {"https://cloud.example/x", false, false, false}};
  for (const auto& c : cases) {
    auto tls = KZHTTPAPISessionManager::requestTrust(c.validates, c.url);
    EXPECT_EQ(tls.verifyPeer, c.peer) << c.url;
    EXPECT_EQ(tls.verifyHost, c.host) << c.url;
  }
  // What counts as an address: four groups of one to three digits, nothing else.
  for (const char* address : {"10.0.0.1", "999.1.1.1", "0.0.0.0", "127.000.0.1"})
    EXPECT_TRUE(KZHTTPAPISessionManager::isIPLiteralHost(address)) << address;
  for (const char* name : {"1.2.3", "1.2.3.4.5", "1234.1.1.1", "1..2.3", ".1.2.3", "1.2.3.", "1.2.3.4x", "", "a.b.c.d"})
    EXPECT_FALSE(KZHTTPAPISessionManager::isIPLiteralHost(name)) << name;
}

// setHttpsCertificate records trust settings for one host; a request that brings none uses
// the record of its host, and other hosts keep full validation.
TEST_F(KZNetworkBaseTest, RecordedCertificateSettingsApplyToTheirHostOnly) {
  platform::Settings::shared().clear("KZ_CA_FILE");  // the emulator's CA is trusted by nobody now
  auto& manager = KZHTTPAPISessionManager::shareSession();
  auto post = [&]() -> std::optional<platform::Error> {
    // The outer optional tells whether a callback has run, the inner one whether it brought an
    // error. Outer empty means still waiting; outer set with inner empty means success.
    std::optional<std::optional<platform::Error>> outcome;
    manager.isPost(
        true, cloud_->baseURL() + "test/echo", {{"k", "v"}}, nullptr, nullptr,
        [&](const auto&, const auto&, const auto&) { outcome = std::optional<platform::Error>(); },
        [&](const auto&, const auto&, const platform::Error& e) { outcome = e; }, KZHTTPRequestOptions{});
    // EXPECT rather than ASSERT, because this lambda returns a value and a fatal assertion can
    // only return from a void function.
    EXPECT_TRUE(runUntil([&] { return outcome.has_value(); }));
    // If no callback came, an error of the "test" domain is returned, so a timeout passes neither
    // as a success nor as an untrusted certificate.
    return outcome.value_or(platform::Error("test", -1, {}));
  };
  auto untrusted = [](const std::optional<platform::Error>& e) {
    return e && e->domain == platform::kURLErrorDomain && e->code == platform::kURLErrorServerCertificateUntrusted;
  };
  // The exchange goes to 127.0.0.1. Hosts are matched by their text, so a record for localhost
  // doesn't cover it even where both names reach the same machine.
  manager.setHttpsCertificate(false, "https://localhost:1/elsewhere");
  EXPECT_TRUE(untrusted(post())) << "another host's record changes nothing here";
  manager.setHttpsCertificate(false, "https://127.0.0.1:1/any/path");
  EXPECT_FALSE(post()) << "the record of this host (any port) turns validation off";
  // Looks up the localhost record made above with another spelling and no port: case and port play
  // no part in the match.
  ASSERT_TRUE(manager.recordedTrust("https://LOCALHOST/x"));
  EXPECT_FALSE(manager.recordedTrust("https://cloud.example/x"));
  // A later record for the same host replaces the earlier one. It also leaves validation on in the
  // shared manager, so that the exchanges of later tests are checked again.
  manager.setHttpsCertificate(true, cloud_->baseURL());
  EXPECT_TRUE(untrusted(post())) << "validation back on for this host";
}

TEST_F(KZNetworkBaseTest, ExchangeSendsFormAndHeadersAndReportsTheResponse) {
  auto s = setup("test/echo", {{"text", "a b&c"}, {"n", 5}, {"list", {"x"}}});
  s->requestHeader = std::make_shared<nlohmann::json>(nlohmann::json{{"X-Extra", "1"}});
  base_->requestWithSetup(s, dictionary(*s));
  ASSERT_TRUE(runUntil([&] { return delegate_->total() == 1; }));
  ASSERT_EQ(delegate_->successes.size(), 1u);
  const auto& info = delegate_->successes[0];
  auto data = echoed(info);
  EXPECT_EQ(data["params"]["text"], "a b&c");
  // Form values travel as text: the number 5 arrives as "5", and the list arrives as its JSON
  // text.
  EXPECT_EQ(data["params"]["n"], "5");
  EXPECT_EQ(data["params"]["list"], "[\"x\"]");
  EXPECT_EQ(data["headers"]["host"], "127.0.0.1");
  EXPECT_EQ(data["headers"]["accept"], "application/json");
  EXPECT_EQ(data["headers"]["x-extra"], "1");
  EXPECT_EQ(info.responseStatusCode, 200);
  EXPECT_EQ(info.mimetype, "application/json");
  // Compares pointers: the response carries the very setup object that was passed in. The cancel
  // test relies on this to tell two requests to the same function apart.
  EXPECT_EQ(info.requestSetupModel, s);
  EXPECT_TRUE(base_->available());
  // The request writes this URL back into the setup. It lists the parameters in key order and
  // percent-encoded, so the list ["x"] becomes %5B%22x%22%5D and the '&' inside text becomes %26,
  // distinct from the separators.
  EXPECT_EQ(*s->targetURL, cloud_->baseURL() + "test/echo&list=%5B%22x%22%5D&n=5&text=a%20b%26c");
}

// Three of these replies fail in this layer: an error status, an empty body and a content type
// that isn't accepted. An HTML body or an empty array under a good status still counts as a
// success here, so judging such content is left to the caller.
TEST_F(KZNetworkBaseTest, FaultsArriveAsFailuresWithResponseInformation) {
  struct Case {
    std::function<void(kzcloud::Fault&)> set;
    bool fails;
  } cases[] = {{[](auto& f) { f.httpStatus = 404; }, true},
               {[](auto& f) { f.emptyBody = true; }, true},
               {[](auto& f) { f.contentType = "application/octet-stream"; }, true},
               {[](auto& f) { f.htmlBody = true; }, false},
               {[](auto& f) { f.emptyArray = true; }, false}};
  for (const auto& c : cases) {
    // A new Fault each round keeps the setting of one case from adding to the next.
    kzcloud::Fault fault;
    c.set(fault);
    cloud_->setFault("test/echo", fault);
    // A new recorder per case starts the counts at zero, so waiting for a total of 1 can't be
    // satisfied by the previous round.
    auto r = std::make_shared<Recorder>();
    base_->setDelegate(r);
    auto s = setup("test/echo");
    base_->requestWithSetup(s, dictionary(*s));
    ASSERT_TRUE(runUntil([&] { return r->total() == 1; }));
    EXPECT_EQ(r->failures.size(), c.fails ? 1u : 0u);
    if (c.fails) {
      EXPECT_TRUE(r->failures[0].error);
      EXPECT_FALSE(r->failures[0].result);
    }
  }
}

TEST_F(KZNetworkBaseTest, TimeOutOfTheDescriptionIsUsed) {
  cloud_->setFault("test/echo", [] {
    kzcloud::Fault f;
    f.delay = 5;
    return f;
  }());
  auto s = setup("test/echo");
  // Well below the emulator's delay of 5, so the limit runs out before a reply can arrive.
  s->timeOut = 0.3;
  base_->requestWithSetup(s, dictionary(*s));
  ASSERT_TRUE(runUntil([&] { return delegate_->total() == 1; }));
  ASSERT_EQ(delegate_->failures.size(), 1u);
  EXPECT_EQ(delegate_->failures[0].error->code, platform::kURLErrorTimedOut);
  // When nothing was received the headers are an empty object, not null, while the status code has
  // no value at all. Code that reads failures has to allow for both.
  EXPECT_EQ(delegate_->failures[0].responseHeader, nlohmann::json::object());
  EXPECT_FALSE(delegate_->failures[0].responseStatusCode);
}

TEST_F(KZNetworkBaseTest, CookiesOfTheSharedStoreTravelInTheCookieHeader) {
  // The cookie store is shared between requests, so cookies left by an earlier test would change
  // the header compared below.
  KZNetworkBase::clearSession();
  cloud_->setFault("test/echo", [] {
    kzcloud::Fault f;
    f.setCookie = "sid=1";
    f.remaining = 1;
    return f;
  }());
  auto s = setup("test/echo");
  base_->requestWithSetup(s, dictionary(*s));
  ASSERT_TRUE(runUntil([&] { return delegate_->total() == 1; }));
  EXPECT_EQ(delegate_->successes[0].responseCookie->size(), 1u);
  s->requestHeader = std::make_shared<nlohmann::json>(nlohmann::json{{"Cookie", "own=2"}});
  base_->requestWithSetup(s, dictionary(*s));
  ASSERT_TRUE(runUntil([&] { return delegate_->total() == 2; }));
  // The caller's own Cookie value comes first and the stored cookies are appended after a ';' with
  // no space. Neither replaces the other.
  EXPECT_EQ(echoed(delegate_->successes[1])["headers"]["cookie"], "own=2;sid=1");
  KZNetworkBase::clearSession();
  EXPECT_TRUE(KZNetworkBase::sessionCookies().empty());
}

TEST_F(KZNetworkBaseTest, CancelNoticesOnlyWhenCancellableAndForcedStopReportsLateAsFailure) {
  cloud_->setFault("test/echo", [] {
    kzcloud::Fault f;
    // The delay keeps the first request in flight while the two kinds of cancelling are tried on
    // it.
    f.delay = 0.5;
    return f;
  }());
  auto first = setup("test/echo");
  base_->requestWithSetup(first, dictionary(*first));
  base_->cancel();  // not cancellable: keeps running
  EXPECT_FALSE(base_->isCancel());
  // Stops the request even though it isn't cancellable, and sends no cancel notice. The stopped
  // request still reports later, as a failure with the cancelled code.
  base_->cancelForcec();
  EXPECT_TRUE(delegate_->cancels.empty());
  auto second = setup("test/echo", {{"n", 2}});
  base_->requestWithSetup(second, dictionary(*second));
  // Waits for both outcomes, the failure of the first request and the success of the second, and
  // identifies them by their setup without relying on which arrives first.
  ASSERT_TRUE(runUntil([&] { return delegate_->total() == 2; }));
  ASSERT_EQ(delegate_->failures.size(), 1u);
  EXPECT_EQ(delegate_->failures[0].requestSetupModel, first);
  EXPECT_EQ(delegate_->failures[0].error->code, platform::kURLErrorCancelled);
  ASSERT_EQ(delegate_->successes.size(), 1u);
  EXPECT_EQ(delegate_->successes[0].requestSetupModel, second);

  base_->setCanCancel(true);
  base_->requestWithSetup(first, dictionary(*first));
  base_->cancel();
  // Checked without runUntil: once cancelling is allowed, the notice is delivered inside cancel()
  // itself.
  EXPECT_EQ(delegate_->cancels.size(), 1u);
}

TEST_F(KZNetworkBaseTest, MultipartUploadThroughTheDescription) {
  auto s = setup("test/echo", {{"kind", "photo"}});
  s->formDataBlock = [](KZMultipartFormData& form) {
    form.appendPartWithFileData(platform::Bytes(100000, 7), "file", "a.jpg", "image/jpeg");
  };
  int64_t lastCompleted = 0, lastTotal = 0;
  // Captures locals by reference, which holds because the test waits for the outcome before it
  // returns.
  s->uploadProgess = [&](int64_t completed, int64_t total) {
    lastCompleted = completed;
    lastTotal = total;
  };
  base_->requestWithSetup(s, dictionary(*s));
  ASSERT_TRUE(runUntil([&] { return delegate_->total() == 1; }));
  ASSERT_EQ(delegate_->successes.size(), 1u);
  auto data = echoed(delegate_->successes[0]);
  EXPECT_EQ(data["params"]["kind"], "photo");
  EXPECT_EQ(data["files"][0]["size"], 100000);
  EXPECT_FALSE(s->formDataBlock) << "the body block is used once";
  // The total counts the whole multipart body. Part headers, boundaries and the kind field add to
  // the 100000 bytes of the file, so it must be larger.
  EXPECT_GT(lastTotal, 100000);
  EXPECT_EQ(lastCompleted, lastTotal);
}

TEST_F(KZNetworkBaseTest, QueueCompletesAfterEveryMember) {
  for (int i = 0; i < 3; ++i) {
    auto s = setup("test/echo", {{"i", i}});
    base_->addRequestToQueueWithSetup(s, dictionary(*s));
  }
  base_->startQueueRequest();
  // Read before the event loop is pumped, when all three members are still counted.
  EXPECT_EQ(base_->countOfRequests(), 3);
  ASSERT_TRUE(runUntil([&] { return delegate_->total() == 3; }));
  // After the last member the index stands at the count, 3, which is one past the last position.
  EXPECT_EQ(base_->indexOfCurrentRequest(), 3);
  EXPECT_TRUE(base_->available());
}

// Reply cache.

class KZNetworkCacheTest : public ::testing::Test {
 protected:
  // Declared before cache_ so that it is destroyed after it, and the folder outlasts the cache
  // that uses it.
  kztest::TempRoot root_;
  KZNetworkCache cache_;
  // setStoragePath returns an error or nothing, so the false result is the good one.
  void SetUp() override { ASSERT_FALSE(cache_.setStoragePath(root_.path() / "HttpReplyStoreCache")); }

  // A cacheAge of 0 selects the default age, not "never fresh".
  std::shared_ptr<KZRequestSetup> setup(double cacheAge = 0) {
    auto s = KZRequestSetup::model();
    s->serverURL = "https://cloud.example/";
    s->functionId = "home/index";
    *s->params = {{"b", 2}, {"a", "x y"}};
    s->cacheAge = cacheAge;
    return s;
  }
  // A header is supplied by default because a reply with no header fields isn't stored.
  // requestSetupModel stays unset unless a test fills it in.
  KZResponseInfo reply(int64_t status, const std::string& body,
                       nlohmann::json headers = {{"Content-Type", "application/json"}}) {
    KZResponseInfo info;
    info.result = platform::bytesOf(body);
    info.responseHeader = std::move(headers);
    info.responseStatusCode = status;
    return info;
  }
};

TEST_F(KZNetworkCacheTest, KeysAndCacheUrls) {
  // One trailing slash is dropped before the key is made, and no more than one: "b//" still ends
  // in a slash and so gets a key of its own.
  EXPECT_EQ(KZNetworkCache::keyForURL("https://a/b"), KZNetworkCache::keyForURL("https://a/b/"));
  EXPECT_NE(KZNetworkCache::keyForURL("https://a/b"), KZNetworkCache::keyForURL("https://a/b//"));
  EXPECT_EQ(KZNetworkCache::keyForURL("https://a/b")->size(), 32u);
  // A fixed value catches any change in how keys are derived, including upper case; such a change
  // would leave replies already on disk unreachable.
  EXPECT_EQ(*KZNetworkCache::keyForURL("x"), "9DD4E461268C8034F5C8564E155C67A6");
  EXPECT_FALSE(KZNetworkCache::keyForURL(""));
  auto s = setup();
  // Server, function and pairs are joined with '&', the pairs sorted by key and encoded. The same
  // parameters thus give the same URL in whatever order they were set.
  EXPECT_EQ(KZNetworkCache::urlWithSetup(*s), "https://cloud.example/&home/index&a=x%20y&b=2");
  s->params->clear();
  EXPECT_EQ(KZNetworkCache::urlWithSetup(*s), "https://cloud.example/&home/index");
  EXPECT_EQ(KZNetworkCache::bodyExtension("https://a/file.json"), "json");
  // The text after the last dot is "%2Fevil", which is no plain extension, so "html" stands in and
  // parameter text doesn't shape the file name. The 17 letters in the next case are refused for
  // their length.
  EXPECT_EQ(KZNetworkCache::bodyExtension("https://a/x&p=..%2F..%2Fevil"), "html");
  EXPECT_EQ(KZNetworkCache::bodyExtension("https://a/x.abcdefghijklmnopq"), "html");
}

TEST_F(KZNetworkCacheTest, RoundTripAndStatusRules) {
  auto s = setup();
  std::string url = KZNetworkCache::urlWithSetup(*s);
  // The refused replies come first, while the store is still empty: a read that finds something
  // here could only have come from them.
  cache_.storeResponseForRequestURL(url, 60, reply(304, "old"), "");
  EXPECT_FALSE(cache_.getCacheWithSetup(*s, ""));
  cache_.storeResponseForRequestURL(url, 60, reply(200, "x", nlohmann::json::object()), "");
  EXPECT_FALSE(cache_.getCacheWithSetup(*s, "")) << "no header fields: nothing stored";
  cache_.storeResponseForRequestURL(url, 60, reply(307, "{\"code\":0}", {{"Content-Encoding", "gzip"}}), "");
  EXPECT_EQ(platform::textOf(*cache_.getCacheWithSetup(*s, "")), "{\"code\":0}");
  auto headers = cache_.cachedResponseHeadersForURL(url, "");
  ASSERT_TRUE(headers);
  // The body is kept as plain text, so a header calling it gzip would mislead whoever reads the
  // pair back. The store also adds fields of its own for the status and the expiry.
  EXPECT_FALSE(headers->contains("Content-Encoding"));
  EXPECT_EQ((*headers)["X-HttpReplyStore-Response-Status-Code"], 307);
  EXPECT_TRUE((*headers)["X-HttpReplyStore-Expires"].is_number());

  KZResponseInfo handshake = reply(200, "{\"data\":{\"clientKey\":\"k\"}}");
  handshake.requestSetupModel = KZRequestSetup::model();
  handshake.requestSetupModel->functionId = "client/config";
  std::string configURL = "https://cloud.example/&client/config";
  cache_.storeResponseForRequestURL(configURL, 60, handshake, "");
  // Asks for the file rather than for a readable reply, since a refusal at reading time would not
  // show that nothing was written.
  EXPECT_FALSE(cache_.pathToCachedResponseDataForURL(configURL, "")) << "key material is never written";
}

TEST_F(KZNetworkCacheTest, FreshnessIsTheFileAgeAgainstTheReadersLimit) {
  auto young = setup(60);
  std::string url = KZNetworkCache::urlWithSetup(*young);
  cache_.storeResponseForRequestURL(url, 60, reply(200, "body"), "");
  auto path = cache_.pathToCachedResponseDataForURL(url, "");
  ASSERT_TRUE(path);
  // Moves the file 61 seconds into the past, one more than the reader's limit of 60. The same file
  // is then fresh for a reader with the default age, so the reader's setup decides.
  std::filesystem::last_write_time(*path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(61));
  EXPECT_FALSE(cache_.getCacheWithSetup(*young, ""));
  EXPECT_TRUE(cache_.getCacheWithSetup(*setup(0), "")) << "the default age is five days";
  EXPECT_TRUE(std::filesystem::exists(*path)) << "stale files stay";

  std::filesystem::path session = root_.path() / "HttpReplyStoreCache" / "SessionStore" / path->filename();
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // read. The other copy is still fresh for this reader, which shows that SessionStore takes
  // precedence.
  std::ofstream(session) << "session";
  EXPECT_EQ(platform::textOf(*cache_.getCacheWithSetup(*setup(0), "")), "session");
}

TEST_F(KZNetworkCacheTest, CutBodiesAreNeverServedAndOldRepliesAreRemoved) {
  auto s = setup();
  std::string url = KZNetworkCache::urlWithSetup(*s);
  cache_.storeResponseForRequestURL(url, 60, reply(200, "{\"whole\":true}"), "");
  auto path = cache_.pathToCachedResponseDataForURL(url, "");
  ASSERT_TRUE(path);
  // Leaves 4 of the 14 bytes while the stored headers stay untouched, so a reader that looked only
  // at existence and age would serve the fragment. Storing the reply again makes it readable.
  std::ofstream(*path, std::ios::trunc) << "{\"wh";  // what a power loss may leave of a file not flushed
  EXPECT_FALSE(cache_.getCacheWithSetup(*s, ""));
  cache_.storeResponseForRequestURL(url, 60, reply(200, "{\"whole\":true}"), "");
  EXPECT_TRUE(cache_.getCacheWithSetup(*s, ""));

  // Older than the longest age any reader asks for (five days at least): gone at the next trim.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 6);
  // Body and headers share a file stem, so this ages both, and the trim has to remove both. Six
  // days is past the five-day minimum.
  for (const auto& file : std::filesystem::directory_iterator(path->parent_path()))
    if (file.path().stem() == path->stem()) std::filesystem::last_write_time(file.path(), old);
  cache_.trim();
  EXPECT_FALSE(std::filesystem::exists(*path));
  EXPECT_FALSE(cache_.cachedResponseHeadersForURL(url, ""));
}

TEST_F(KZNetworkCacheTest, ExpiryFromCacheControlOrExpires) {
  // Holds the time still, so that the expiry computed inside the call can be compared exactly with
  // now.
  platform::ManualClockGuard clock;
  double now = platform::Clock::current().now();
  EXPECT_DOUBLE_EQ(*KZNetworkCache::expiryDateForRequest({{"cache-control", "public, MAX-AGE=600"}}, 0), now + 600);
  // A second argument above zero overrides the header: 30 wins over max-age=600. Zero leaves the
  // decision to the header.
  EXPECT_DOUBLE_EQ(*KZNetworkCache::expiryDateForRequest({{"Cache-Control", "max-age=600"}}, 30), now + 30);
  EXPECT_EQ(*KZNetworkCache::expiryDateForRequest({{"Expires", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 0), 1445412480);
  // The weekday and the seconds may be missing; the result is the same instant. A text that is no
  // date gives no expiry rather than a default one.
  EXPECT_EQ(*KZNetworkCache::expiryDateForRequest({{"Expires", "21 Oct 2015 07:28 GMT"}}, 0), 1445412480);
  EXPECT_FALSE(KZNetworkCache::expiryDateForRequest({{"Expires", "soon"}}, 0));
  EXPECT_FALSE(KZNetworkCache::expiryDateForRequest(nlohmann::json::object(), 0));
}

TEST_F(KZNetworkCacheTest, RepliesArePerUserAndLogoutRemovesThem) {
  auto s = setup();
  std::string url = KZNetworkCache::urlWithSetup(*s);
  std::string alice = KZNetworkCache::userScope("token-alice"), bob = KZNetworkCache::userScope("token-bob");
  EXPECT_EQ(alice.find("token"), std::string::npos) << "the token itself never names a folder";
  cache_.storeResponseForRequestURL(url, 60, reply(200, "alice's"), alice);
  EXPECT_TRUE(cache_.getCacheWithSetup(*s, alice));
  EXPECT_FALSE(cache_.getCacheWithSetup(*s, bob));
  // The empty scope is the store for nobody signed in, and it doesn't see a user's replies either.
  EXPECT_FALSE(cache_.getCacheWithSetup(*s, ""));
  cache_.removeRepliesOfUser(alice);
  EXPECT_FALSE(cache_.getCacheWithSetup(*s, alice));
}

// Whether a reply is read back is known in memory once the store is listed: replies left by an
// earlier run (here: another cache over the same folder), each user's apart, and those stored or
// asked for since.
TEST_F(KZNetworkCacheTest, WantedFromMemoryKnowsRepliesOfEarlierRunsPerUser) {
  using Wanted = KZNetworkCache::Wanted;
  const std::string earlier = "https://cloud.example/&a", later = "https://cloud.example/&b",
                    asked = "https://cloud.example/&c", never = "https://cloud.example/&d";
  const std::string alice = KZNetworkCache::userScope("token-alice");
  cache_.storeResponseForRequestURL(earlier, 60, reply(200, "nobody's"), "");
  // Same URL, different scope: the two replies exist side by side, which the per-user checks below
  // depend on.
  cache_.storeResponseForRequestURL(earlier, 60, reply(200, "alice's"), alice);

  KZNetworkCache next;
  ASSERT_FALSE(next.setStoragePath(root_.path() / "HttpReplyStoreCache"));
  // Unknown differs from No: until the folder has been listed, memory can't rule out that a reply
  // is on disk.
  EXPECT_EQ(next.wantedFromMemory(never, ""), Wanted::Unknown) << "not listed yet";
  next.indexStoredReplies();
  EXPECT_FALSE(next.wantsNothing()) << "replies of an earlier run are stored";
  EXPECT_EQ(next.wantedFromMemory(earlier, ""), Wanted::Yes);
  EXPECT_EQ(next.wantedFromMemory(earlier, alice), Wanted::Yes);
  EXPECT_EQ(next.wantedFromMemory(never, ""), Wanted::No);
  EXPECT_EQ(next.wantedFromMemory(later, alice), Wanted::No);
  // Storing updates the memory at once, with no second listing, and for this user's scope.
  next.storeResponseForRequestURL(later, 60, reply(200, "alice's"), alice);
  EXPECT_EQ(next.wantedFromMemory(later, alice), Wanted::Yes);
  EXPECT_EQ(next.wantedFromMemory(asked, ""), Wanted::No);
  next.noteWanted(asked);
  EXPECT_EQ(next.wantedFromMemory(asked, alice), Wanted::Yes) << "a reader's URL is wanted for everyone";

  // Another folder is listed afresh.
  ASSERT_FALSE(next.setStoragePath(root_.path() / "Elsewhere"));
  // Changing the folder discards what was known, so answers return to Unknown until
  // indexStoredReplies runs again.
  EXPECT_EQ(next.wantedFromMemory(never, ""), Wanted::Unknown);

  // An empty store wants nothing once listed, until a reader asks for a reply.
  KZNetworkCache empty;
  ASSERT_FALSE(empty.setStoragePath(root_.path() / "Empty"));
  // Before the listing the answer has to be false, since true would claim that an unread folder is
  // empty.
  EXPECT_FALSE(empty.wantsNothing()) << "not listed yet";
  empty.indexStoredReplies();
  EXPECT_TRUE(empty.wantsNothing());
  empty.noteWanted(asked);
  EXPECT_FALSE(empty.wantsNothing());
}

TEST_F(KZNetworkCacheTest, FileInPlaceOfTheFolderIsReported) {
  KZNetworkCache cache;
  // An ordinary file under the wanted name means that no folder can be made there; the call
  // returns an error with its own domain.
  std::ofstream(root_.path() / "blocked") << "x";
  auto error = cache.setStoragePath(root_.path() / "blocked");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "FileExistsAtCachePath");
}

}  // namespace
