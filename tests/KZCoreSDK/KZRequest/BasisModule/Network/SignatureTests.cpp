/*
 * Checks how the request preset signs its common parameters and how they reach a request. The
 * signed text is built from name=value pairs, sorted without regard to case and joined with "&",
 * with the bare key at the end; the tests compare its MD5 with one from a separate helper. Ids,
 * keys and the token live in one process-wide record, so the fixture empties it before and after a
 * test and holds the clock still. Further tests compare the two ways of building a request, and
 * follow the host, the readiness check and the choice of key as the record changes.
 */
#include <gtest/gtest.h>

#include "HandMD5.h"
#include "KZNetwork.h"
#include "KZNetworkBase.h"
#include "KZNetworkReachabilityManager.h"
#include "RequestSetup.h"
#include "TempRoot.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

using nlohmann::json;

// The signature tests trust this helper, so it is checked against published digests first. The
// 43-byte sentence fits one 64-byte MD5 block with its padding, while 100 bytes plus at least 9 of
// padding need two, which covers the step from block to block.
TEST(HandMD5, KnownAnswers) {
  EXPECT_EQ(handMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(handMD5("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(handMD5(std::string(100, 'a')), "36a92cc94a9e0fa21f625f8bfb007adf");
}

// A clean configuration record, a fixed clock and a private key store for each case.
class Signature : public ::testing::Test {
 protected:
  void SetUp() override {
    // The timestamp is in milliseconds, so this gives "1700000000250". A fraction of .25 has an
    // exact binary form, which leaves no rounding to chance.
    clock->setNow(1700000000.25);
    // Passing no value removes a field. Client key and app key both have to go, because the first
    // hides the second.
    RequestSetup::setAppId(std::nullopt, std::nullopt);
    RequestSetup::setClientId(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    RequestSetup::logout();
  }
  // The same reset serves after a test, so no ids, keys or token stay in the record for tests
  // outside this fixture.
  void TearDown() override { SetUp(); }

  kztest::TempRoot root;
  platform::ManualClockGuard clock;
};

TEST_F(Signature, SignsTheCommonPairsAndNamedParameters) {
  // In each expected text the key stands last and without a name, as in "...&appkey-1". The client
  // key takes the place of the app key as soon as it is present, even when empty, which leaves the
  // text ending in "&". Only caller parameters named in needSign join the common pairs: "unsigned"
  // is left out, "missing" adds nothing, and a caller's "appId" replaces the common one. Values
  // that are no text are written as JSON would write them, except that true becomes 1 and 2.0
  // becomes 2.
  struct Case {
    const char* name;
    std::function<void()> configure;
    json params;
    std::vector<std::string> needSign;
    // The expected signed text without the udid pair, which depends on the machine: {udid} marks it.
    std::string text;
  } cases[] = {
      {"app key before the handshake",
       [] { RequestSetup::setAppId("app-1", "appkey-1"); },
       json::object(),
       {},
       "appId=app-1&clientId=&kz-timestamp=1700000000250&kz-token=&udid={udid}&appkey-1"},
      {"client key after the handshake",
       [] {
         RequestSetup::setAppId("app-1", "appkey-1");
         RequestSetup::setClientId("cid", "ckey", "1700000000000", "h:1883", "u1");
         RequestSetup::setToken("tok");
       },
       json::object(),
       {},
       "appId=app-1&clientId=cid&kz-timestamp=1700000000250&kz-token=tok&udid={udid}&ckey"},
      {"present but empty client key",
       [] {
         RequestSetup::setAppId("app-1", "appkey-1");
         RequestSetup::setClientId("cid", "", std::nullopt, std::nullopt, std::nullopt);
       },
       json::object(),
       {},
       "appId=app-1&clientId=cid&kz-timestamp=1700000000250&kz-token=&udid={udid}&"},
      {"mixed-case names sort without regard to case",
       [] { RequestSetup::setAppId("A", "K"); },
       json{{"Zeta", "z"}, {"apple", "a"}, {"Beta", "b"}, {"unsigned", "u"}},
       {"Zeta", "apple", "Beta"},
       "appId=A&apple=a&Beta=b&clientId=&kz-timestamp=1700000000250&kz-token=&udid={udid}&Zeta=z&K"},
      {"a signed name that is absent",
       [] { RequestSetup::setAppId("A", "K"); },
       json{{"x", "1"}},
       {"missing"},
       "appId=A&clientId=&kz-timestamp=1700000000250&kz-token=&udid={udid}&K"},
      {"a signed name replaces a common pair",
       [] { RequestSetup::setAppId("A", "K"); },
       json{{"appId", "other"}},
       {"appId"},
       "appId=other&clientId=&kz-timestamp=1700000000250&kz-token=&udid={udid}&K"},
      {"non-text values",
       [] { RequestSetup::setAppId("A", "K"); },
       json{{"n", 5}, {"f", 1.5}, {"w", 2.0}, {"b", true}, {"list", {1, "x"}}},
       {"n", "f", "w", "b", "list"},
       "appId=A&b=1&clientId=&f=1.5&kz-timestamp=1700000000250&kz-token=&list=[1,\"x\"]&n=5&udid={udid}&w=2&K"},
  };
  for (auto& c : cases) {
    // Each case starts from an empty record. Without this the token "tok" of the second case would
    // show up in the third, which expects an empty one.
    SetUp();
    c.configure();
    auto setup = RequestSetup::model();
    *setup->params = c.params;
    setup->needSign = c.needSign;
    auto common = setup->specialParamsBlock();
    std::string udid = common.at("udid").get<std::string>();
    std::string text = c.text;
    // The 6 is the length of the "{udid}" mark. The real value is taken from the very parameters
    // whose signature is checked.
    text.replace(text.find("{udid}"), 6, udid);
    EXPECT_EQ(common.at("kz-sign"), handMD5(text)) << c.name;
  }
}

TEST_F(Signature, CommonParametersCarryTheRecordAndDevice) {
  RequestSetup::setAppId("app-1", "appkey-1");
  auto setup = RequestSetup::model();
  auto common = setup->specialParamsBlock();
  for (const char* key : {"udid", "platform", "clientVersion", "os", "osVersion", "brand", "model", "screen",
                          "sdkVersion", "kz-token", "kz-timestamp", "clientId", "appId", "network", "kz-sign"})
    EXPECT_TRUE(common.contains(key) && common.at(key).is_string()) << key;
  // The loop above names 15 keys, so this also rules out an extra one.
  EXPECT_EQ(common.size(), 15u);
  EXPECT_EQ(common.at("platform"), "phone");
  EXPECT_EQ(common.at("os"), "ios");
  EXPECT_EQ(common.at("brand"), "apple");
  EXPECT_EQ(common.at("screen"), "750*1334");
  EXPECT_EQ(common.at("sdkVersion"), "1.0.0");
  EXPECT_EQ(common.at("clientVersion"), "1.0");
  EXPECT_EQ(common.at("kz-timestamp"), "1700000000250");
  // The shared monitor's status as it stands: unknown until its first report has reached the main
  // queue, which earlier tests in this process may have let happen.
  EXPECT_EQ(common.at("network"), RequestSetup::networkTypeForStatus(
                                      KZNetworkReachabilityManager::sharedManager().networkReachabilityStatus()));
  EXPECT_FALSE(common.at("udid").get<std::string>().empty());

  // Built anew each time: a later clock gives a later timestamp and another signature, and a
  // changed setting shows at once.
  clock->advance(1);
  platform::Settings::shared().set("KZ_APP_VERSION", "2.5");
  auto later = setup->specialParamsBlock();
  platform::Settings::shared().clear("KZ_APP_VERSION");
  // One second later on the manual clock is 1000 more: 1700000000250 becomes 1700000001250.
  EXPECT_EQ(later.at("kz-timestamp"), "1700000001250");
  // The new timestamp is what changes the signature. The client version is not among the signed
  // pairs, so changing it alone would not.
  EXPECT_NE(later.at("kz-sign"), common.at("kz-sign"));
  EXPECT_EQ(later.at("clientVersion"), "2.5");

  // The block does not keep its description alive.
  std::weak_ptr<RequestSetup> weak = setup;
  // A copy of the block outlives the description. Once the last owner is gone, calling it gives a
  // null value instead of touching a dead object.
  auto block = setup->specialParamsBlock;
  setup.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(block().is_null());
}

// The orchestrator takes the preset's common parameters as texts, with no dictionary in between;
// what it sends must be what the request dictionary gives.
TEST_F(Signature, CommonParametersAsTextsSendWhatTheDictionarySends) {
  // Both builds below sign at the same moment, because the fixture's clock stands still. With a
  // running clock their timestamps, and so their signatures, could differ.
  RequestSetup::setAppId("app-1", "appkey-1");
  RequestSetup::setClientId("cid", "ckey", "1700000000000", "h:1883", "u1");
  RequestSetup::setToken("tok");
  auto setup = RequestSetup::model();
  setup->functionId = "dev/list";
  *setup->params = {{"index", 7}, {"name", "a b&c"}, {"flag", true}, {"appId", "own"}};
  setup->needSign = {"index", "name"};
  auto build = KZNetwork::buildUpRequestWithSetup(setup);
  auto dictionary = KZNetwork::buildUpParamsWithRequestSetup(setup);
  ASSERT_TRUE(build && build->specialTexts && dictionary);
  EXPECT_FALSE(build->params.contains("specialParams"));
  EXPECT_FALSE(build->params.contains("body")) << "the caller's parameters are read where they stand";
  EXPECT_EQ(dictionary->at("specialParams"), setup->commonParams());
  setup->formDataBlock = [](KZMultipartFormData&) {};  // the pairs as texts too
  for (const char* method : {"POST", "GET"}) {
    // Writes the same method into both forms, so one pair of builds serves for a request with a
    // body and one with a query.
    build->params["method"] = (*dictionary)["method"] = method;
    auto fromTexts = KZNetworkBase::prepare(*setup, build->params, build->parts());
    auto fromDictionary = KZNetworkBase::prepare(*setup, *dictionary);
    EXPECT_EQ(fromTexts.form.fields, fromDictionary.form.fields) << method;
    EXPECT_EQ(fromTexts.form.encoded, fromDictionary.form.encoded) << method;
    EXPECT_EQ(fromTexts.plainPairs, fromDictionary.plainPairs) << method;
    EXPECT_EQ(fromTexts.requestURL, fromDictionary.requestURL) << method;
    EXPECT_NE(fromTexts.form.encoded.find("kz-sign="), std::string::npos);
    EXPECT_NE(fromTexts.form.encoded.find("appId=app-1"), std::string::npos) << "the common value is sent last";
  }
  setup->formDataBlock = nullptr;

  // A block of the caller's own is asked, as a dictionary.
  setup->specialParamsBlock = [] { return json{{"extra", "1"}}; };
  auto own = KZNetwork::buildUpRequestWithSetup(setup);
  ASSERT_TRUE(own);
  // The ready-made texts belong to the preset's own block. With another block in its place they
  // must be absent, or the request would carry the wrong parameters.
  EXPECT_FALSE(own->specialTexts);
  EXPECT_EQ(own->params.at("specialParams"), (json{{"extra", "1"}}));
  // This switch wins over the block: the block is still set, yet its parameters are left out.
  setup->specialParams = false;
  EXPECT_FALSE(KZNetwork::buildUpRequestWithSetup(setup)->params.contains("specialParams"));
}

TEST(RequestPreset, NetworkTexts) {
  EXPECT_EQ(RequestSetup::networkTypeForStatus(-1), "unknown");
  EXPECT_EQ(RequestSetup::networkTypeForStatus(0), "unreachable");
  EXPECT_EQ(RequestSetup::networkTypeForStatus(1), "4G/3G");
  EXPECT_EQ(RequestSetup::networkTypeForStatus(2), "wifi");
  // A status outside the known range gives an empty text, not "unknown", which is kept for -1.
  EXPECT_EQ(RequestSetup::networkTypeForStatus(3), "");
}

TEST(RequestPreset, BaseUrlIsReadWhenADescriptionIsMade) {
  auto byDefault = RequestSetup::model();
  EXPECT_EQ(byDefault->serverURL, RequestSetup::defaultHost());
  EXPECT_EQ(RequestSetup::defaultHost().back(), '/');
  // A description takes its base URL when it is made. A later change of host reaches new
  // descriptions but not those already handed out.
  RequestSetup::setHOST("https://127.0.0.1:8443/");
  auto custom = RequestSetup::model();
  EXPECT_EQ(RequestSetup::nowHost(), "https://127.0.0.1:8443/");
  // No value means back to the default host, which also cleans up for later tests.
  RequestSetup::setHOST(std::nullopt);
  EXPECT_EQ(RequestSetup::nowHost(), RequestSetup::defaultHost());
  EXPECT_EQ(custom->serverURL, "https://127.0.0.1:8443/");  // kept
  EXPECT_EQ(RequestSetup::model()->serverURL, RequestSetup::defaultHost());
}

TEST(RequestPreset, ReadinessAndSignKeyFollowTheRecord) {
  RequestSetup::setAppId("a", "k");
  // The two checks differ on an empty key: readiness needs one with content, while the choice of
  // sign key only asks whether one is present.
  RequestSetup::setClientId("c", "", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(RequestSetup::isReady());      // an empty client key is missing
  EXPECT_EQ(RequestSetup::getSignKey(), "");  // but still chosen over the app key
  RequestSetup::setClientId("c", "ck", std::nullopt, "h:1", std::nullopt);
  EXPECT_TRUE(RequestSetup::isReady());
  EXPECT_EQ(RequestSetup::getSignKey(), "ck");
  EXPECT_EQ(RequestSetup::getLiveServerUrl(), "h:1");
  // With the client key removed, the sign key falls back to the app key "k". Text getters answer
  // "" for a field that is absent.
  RequestSetup::setClientId(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(RequestSetup::getSignKey(), "k");
  EXPECT_EQ(RequestSetup::getClientId(), "");

  // Taken while no token is set, so its token stays absent when the record gets one below.
  auto before = RequestSetup::getConfigCopy();
  // An empty token does not count as a login.
  RequestSetup::setToken("");
  EXPECT_FALSE(RequestSetup::hasLogin());
  RequestSetup::setToken("t");
  EXPECT_TRUE(RequestSetup::hasLogin());
  EXPECT_EQ(RequestSetup::getToken(), "t");
  EXPECT_FALSE(before->token());  // a copy does not follow the record
  RequestSetup::logout();
  EXPECT_EQ(RequestSetup::getToken(), "");
  // With neither key present the sign key is "". This also leaves the record empty for the next
  // test.
  RequestSetup::setAppId(std::nullopt, std::nullopt);
  EXPECT_EQ(RequestSetup::getAppId(), "");
  EXPECT_EQ(RequestSetup::getSignKey(), "");
}
