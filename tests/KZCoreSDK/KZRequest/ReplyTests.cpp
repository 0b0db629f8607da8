// Reading replies: the body parsers, the request key, and every fault switch of the emulator
// giving its error and its notice.
#include "RequestFixture.h"
#include "platform/Digest.h"

using kztest::Answer;
using json = nlohmann::json;

namespace {

// Three layers are checked here, from the inside out. The first tests hand text straight to the
// JSON and property list parsers and to the request key function, with no emulator involved. The
// next send hand-built setups through KZNetwork to a function registered on the emulator, to see
// what the hooks, the notice and the final answer each hold. The last group goes through KZRequest
// itself, breaks one aspect of the echo function's reply per case, and compares the single outcome
// and the recorded notices with a table.
platform::Bytes bytes(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

// A reply envelope whose data nests `depth` arrays deep: far deeper than any cloud reply, and
// deep enough (70,000) to overflow the stack of a host that copies it recursively.
std::string deeplyNestedReply(size_t depth) {
  // Opening and closing brackets match, so the text is well-formed and depth is the only ground
  // for refusing it. The envelope object adds one level: a depth of 129 gives 130 levels in all.
  return "{\"code\":0,\"msg\":\"\",\"data\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(ReplyParsing, JsonObjectsAndArraysWithTheirErrors) {
  struct Case {
    const char* body;
    std::optional<int64_t> code;  // ParserJsonErrorDomain code, if any
    // Independent of the code: an empty object or array comes back as a result and sets error 2 as
    // well, while text that is no JSON gives error 1 and no result.
    bool hasResult;
  };
  for (const Case& c : {Case{"{\"a\":1}", std::nullopt, true}, Case{" \n\t{\"a\":1}\r\n", std::nullopt, true},
                        Case{"[1,2]", std::nullopt, true}, Case{"{}", 2, true}, Case{" [] ", 2, true},
                        Case{"<html>bad gateway</html>", 1, false}, Case{"", 1, false}, Case{"{\"a\":", 1, false},
                        Case{"{\"a\":1} trailing", 1, false}}) {
    SCOPED_TRACE(c.body);
    std::optional<platform::Error> error;
    auto result = KZNetwork::parserJsonWithData(bytes(c.body), &error);
    EXPECT_EQ(result.has_value(), c.hasResult);
    EXPECT_EQ(error.has_value(), c.code.has_value());
    if (error) {
      EXPECT_EQ(error->domain, ParserJsonErrorDomain);
      EXPECT_EQ(error->code, *c.code);
    }
  }
}

TEST(ReplyParsing, NestingDeeperThanTheBoundIsAParseError) {
  std::optional<platform::Error> error;
  // Exactly 128 levels still pass. The outermost array holds another array, so it does not count
  // as empty and no error 2 is set.
  EXPECT_TRUE(KZNetwork::parserJsonWithData(bytes(std::string(128, '[') + std::string(128, ']')), &error));
  EXPECT_FALSE(error);
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(KZNetwork::parserJsonWithData(bytes("{\"a\":\"" + std::string(500, '[') + "\\\"\"}"), &error));
  // The string also ends in an escaped quote after its 500 brackets, so a depth count has to
  // honour escapes to know where the string really closes.
  EXPECT_FALSE(error);
  for (size_t depth : {129, 70000}) {
    SCOPED_TRACE(depth);
    // Without the reset, the error left by the first depth would satisfy the checks for the
    // second.
    error.reset();
    EXPECT_FALSE(KZNetwork::parserJsonWithData(bytes(deeplyNestedReply(depth)), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, ParserJsonErrorDomain);
    EXPECT_EQ(error->code, 1);
  }
  std::string plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>data</key>";
  // 200 arrays inside an otherwise complete property list, so the nesting alone makes it fail.
  // This parser reports no error object, just an empty optional.
  for (int i = 0; i < 200; ++i) plist += "<array>";
  for (int i = 0; i < 200; ++i) plist += "</array>";
  EXPECT_FALSE(KZNetwork::parseXMLWithData(bytes(plist + "</dict></plist>")));
}

TEST(ReplyParsing, PropertyListsGiveDictionariesOnly) {
  // An empty dictionary is a plain success here, whereas the JSON parser flags an empty object
  // with error 2.
  EXPECT_EQ(KZNetwork::parseXMLWithData(bytes(" { } ")), json::object());
  const char* xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>code</key><integer>0</integer>"
      "<key>msg</key><string>ok</string></dict></plist>";
  EXPECT_EQ(KZNetwork::parseXMLWithData(bytes(xml)), (json{{"code", 0}, {"msg", "ok"}}));
  EXPECT_FALSE(KZNetwork::parseXMLWithData(bytes("[]")));
  // A well-formed list whose root is an array is refused just like broken text: the root has to be
  // a dictionary.
  EXPECT_FALSE(KZNetwork::parseXMLWithData(bytes("<?xml version=\"1.0\"?><plist><array/></plist>")));
  EXPECT_FALSE(KZNetwork::parseXMLWithData(bytes("<?xml broken")));
}

TEST(ReplyParsing, PropertyListsWithTextThatIsNoUtf8AreRefusedLikeJson) {
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
  // The literal is split after \x99 because a hex escape takes in every hex digit that follows,
  // and "de" would become part of it. The three bodies put the bad bytes in a key, a value and an
  // array element: stray continuation bytes, a byte UTF-8 never uses, and an overlong form.
  for (const std::string& body : {std::string("<key>\x9d\x99"
                                              "de</key><integer>1</integer>"),
                                  std::string("<key>msg</key><string>o\xffk</string>"),
                                  std::string("<key>data</key><array><string>\xc0\xaf</string></array>")}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(KZNetwork::parseXMLWithData(bytes(head + body + "</dict></plist>")));
  }
  // The counterpart: valid multi-byte text in both key and value must come through unchanged.
  EXPECT_EQ(KZNetwork::parseXMLWithData(bytes(head + "<key>名称</key><string>插座</string></dict></plist>")),
            (json{{"名称", "插座"}}));
}

TEST(RequestKey, OrderOfParametersDoesNotMatterAndDigitsSortAsNumbers) {
  auto make = [](json params) {
    auto s = KZRequestSetup::model();
    s->serverURL = "https://cloud/";
    s->functionId = "f";
    *s->params = std::move(params);
    return s;
  };
  json forward = json::object(), backward = json::object();
  forward["b"] = 1;
  forward["a"] = "x";
  backward["a"] = "x";
  backward["b"] = 1;
  EXPECT_EQ(KZNetwork::keyForSetup(make(forward)), KZNetwork::keyForSetup(make(backward)));
  // Compared as text, "key10" would come before "key2", since '1' sorts below '2'. Compared as
  // numbers, 2 precedes 10, so the hashed text is URL, function identifier, "key2:1", then
  // "key10:2", with nothing between the pairs.
  auto key = KZNetwork::keyForSetup(make({{"key2", 1}, {"key10", 2}}));
  EXPECT_EQ(key, platform::md5Hex("https://cloud/fkey2:1key10:2"));
  EXPECT_NE(KZNetwork::keyForSetup(make({{"a", 1}})), KZNetwork::keyForSetup(make({{"a", 2}})));
  auto noURL = make(json::object());
  // An empty URL yields no key at all, even though the function identifier is set.
  noURL->serverURL = "";
  EXPECT_FALSE(KZNetwork::keyForSetup(noURL));
}

class ReplyTest : public kztest::RequestTest {
 protected:
  // The base set-up must come first: it starts from a fresh SDK state and points the SDK at the
  // emulator, which ready() then needs to initialise. ready() also clears the requests received so
  // far, so tests start counting from zero.
  void SetUp() override {
    RequestTest::SetUp();
    ready();
  }
};

TEST_F(ReplyTest, WithoutAnEnvelopeCheckEmptyObjectSucceedsAndArrayIsWrapped) {
  struct Case {
    json reply;
    bool fails;
  };
  for (const Case& c : {Case{json::object(), false}, Case{json::array({1, 2}), false}, Case{json::array(), true}}) {
    SCOPED_TRACE(c.reply.dump());
    kzcloud::FunctionSpec spec;
    spec.checkSignature = false;
    // The reply is copied into the handler, so the handler stays valid on its own, whatever
    // becomes of the case it came from.
    spec.handler = [reply = c.reply](const kzcloud::CloudRequest&) { return reply; };
    cloud_->setFunction("test/raw", spec);
    auto s = KZRequestSetup::model();
    s->serverURL = cloud_->baseURL();
    s->functionId = "test/raw";
    Answer answer;
    KZNetwork::startWithTarget(KZRequest::classTarget(), s, answer.finish(), answer.cancel());
    ASSERT_TRUE(wait(answer));
    if (c.fails) {
      ASSERT_TRUE(answer.error);
      EXPECT_EQ(answer.error->domain, ParserJsonErrorDomain);
      EXPECT_EQ(answer.error->code, 2);
    } else if (c.reply.is_array()) {
      // An array cannot carry extra fields, so it is moved under "baseData" of an object that also
      // takes the response header.
      EXPECT_EQ(answer.result["baseData"], c.reply);
      EXPECT_TRUE(answer.result.contains("responseHeader"));
    } else {
      EXPECT_FALSE(answer.error);
      // Whole-object equality also proves that no "responseHeader" was added to the answer for an
      // empty reply.
      EXPECT_EQ(answer.result, (json{{"responseStatusCode", 200}, {"responseStatusMessage", "no error"}}));
    }
  }
}

// The envelope hook sees the reply with the request's identifier and the response header; the
// answer keeps the header only where the reply has content, and never the identifier.
TEST_F(ReplyTest, HookSeesHeaderAndIdentifierWhileTheAnswerKeepsOnlyTheHeaderOfAFullReply) {
  for (const json& reply : {json{{"k", "v"}}, json::object()}) {
    SCOPED_TRACE(reply.dump());
    kzcloud::FunctionSpec spec;
    spec.checkSignature = false;
    spec.handler = [reply](const kzcloud::CloudRequest&) { return reply; };
    cloud_->setFunction("test/raw", spec);
    auto s = KZRequestSetup::model();
    s->serverURL = cloud_->baseURL();
    s->functionId = "test/raw";
    s->identifier = "the-request";
    json seen;
    // Returning no error accepts the reply; the hook keeps a copy of what it saw for comparison
    // with the final answer.
    s->exceptionHandlerBlock = [&seen](const json& checked) -> std::optional<platform::Error> {
      seen = checked;
      return std::nullopt;
    };
    Answer answer;
    KZNetwork::startWithTarget(KZRequest::classTarget(), s, answer.finish(), answer.cancel());
    ASSERT_TRUE(wait(answer));
    ASSERT_FALSE(answer.error);
    EXPECT_EQ(seen.value("requestSetupModel", ""), "the-request");
    ASSERT_TRUE(seen["responseHeader"].is_object());
    EXPECT_FALSE(seen["responseHeader"].empty());
    EXPECT_FALSE(answer.result.contains("requestSetupModel"));
    EXPECT_EQ(answer.result.contains("responseHeader"), !reply.empty());
    if (!reply.empty()) {
      EXPECT_EQ(answer.result["responseHeader"], seen["responseHeader"]);
      EXPECT_EQ(answer.result["k"], "v");
    }
  }
}

// A reply the hook refuses is announced with its response header, which the reply held while
// the hook looked at it.
TEST_F(ReplyTest, RefusedReplyIsAnnouncedWithItsResponseHeader) {
  kzcloud::FunctionSpec spec;
  spec.checkSignature = false;
  spec.handler = [](const kzcloud::CloudRequest&) { return json{{"k", "v"}}; };
  cloud_->setFunction("test/raw", spec);
  auto s = KZRequestSetup::model();
  s->serverURL = cloud_->baseURL();
  s->functionId = "test/raw";
  json seen, announced;
  // Returning an error turns a reply that parsed well into a failure, which is what triggers the
  // announcement below.
  s->exceptionHandlerBlock = [&seen](const json& checked) -> std::optional<platform::Error> {
    seen = checked;
    return platform::Error("test", 7);
  };
  s->exceptionPostBlock = [&announced](const json& info, const std::optional<platform::Error>&) { announced = info; };
  Answer answer;
  KZNetwork::startWithTarget(KZRequest::classTarget(), s, answer.finish(), answer.cancel());
  ASSERT_TRUE(wait(answer));
  ASSERT_TRUE(answer.error);
  ASSERT_TRUE(seen["responseHeader"].is_object());
  EXPECT_FALSE(seen["responseHeader"].empty());
  // Read as soon as the answer is in, so the announcement must have been made by then.
  EXPECT_EQ(announced["responseHeader"], seen["responseHeader"]);
}

TEST_F(ReplyTest, RequestWithoutBaseURLIsAnsweredAsNotStarted) {
  auto s = KZRequestSetup::model();
  Answer answer;
  KZNetwork::startWithTarget(KZRequest::classTarget(), s, answer.finish(), answer.cancel());
  // There is no wait before this check: the cancel callback has to run inside startWithTarget,
  // before it returns.
  EXPECT_EQ(answer.cancels, 1);
  EXPECT_EQ(answer.finishes, 0);
}

// Every fault switch: the caller's outcome, and one notice per failure.
struct FaultCase {
  // Also used as the test's name suffix, so it must be unique and made of letters and digits; the
  // test body recognises "Delay" by it.
  const char* name;
  std::function<void(kzcloud::Fault&)> set;
  const char* domain;  // nullptr: success
  // Not looked at when the domain is null.
  int64_t code;
};

// GoogleTest finds this through the namespace of FaultCase and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultSwitchTest : public ReplyTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultSwitchTest, GivesItsErrorAndNotice) {
  const auto& c = GetParam();
  // Must be set before the request starts: the reply is delayed by 5 and the limit is 0.3, so the
  // timeout wins. TearDown clears the setting for the next test.
  if (std::string(c.name) == "Delay") platform::Settings::shared().set("KZ_REQUEST_TIMEOUT", "0.3");
  // Set after ready() has finished in SetUp, and on the echo function alone, so initialisation
  // runs without the fault.
  cloud_->setFault("test/echo", fault(c.set));
  Answer answer;
  KZRequest::request("test/echo", {{"k", "v"}}, {}, answer.finish(), answer.cancel());
  ASSERT_TRUE(wait(answer));
  EXPECT_EQ(answer.calls(), 1);
  if (!c.domain) {
    // The description is evaluated only if the check fails, which is exactly when there is an
    // error to read.
    EXPECT_FALSE(answer.error) << answer.error->description();
    EXPECT_EQ(answer.result["data"]["params"]["k"], "v");
    EXPECT_TRUE(exceptions_.empty());
    return;
  }
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->domain, c.domain);
  EXPECT_EQ(answer.error->code, c.code);
  // Asserted rather than expected, because the next line indexes the first notice. ready() does
  // not empty this list, so a notice raised during initialisation would count too.
  ASSERT_EQ(exceptions_.size(), 1u);
  EXPECT_EQ(exceptions_[0]["data"]["domain"], c.domain);
}

// The domain shows which stage refused the reply. Status 404, an unknown content type and an empty
// body fail in the HTTP stage, so an empty body gives -1 here although the JSON parser alone gives
// 1 for empty text. Envelope codes are translated: 101 becomes 100, and 4321 becomes 999.
INSTANTIATE_TEST_SUITE_P(
    Switches, FaultSwitchTest,
    ::testing::Values(
        FaultCase{"LeadingWhitespace", [](auto& f) { f.leadingWhitespace = true; }, nullptr, 0},
        FaultCase{"CodeAsText", [](auto& f) { f.codeAsText = true; }, nullptr, 0},
        FaultCase{"SetCookie", [](auto& f) { f.setCookie = "session=abc; Path=/"; }, nullptr, 0},
        FaultCase{"HtmlBody", [](auto& f) { f.htmlBody = true; }, ParserJsonErrorDomain, 1},
        FaultCase{"EmptyArray", [](auto& f) { f.emptyArray = true; }, ParserJsonErrorDomain, 2},
        FaultCase{"EmptyBody", [](auto& f) { f.emptyBody = true; }, platform::kHttpResponseSerializationErrorDomain,
                  -1},
        FaultCase{"NoCode", [](auto& f) { f.noCode = true; }, nullptr, 0},  // data alone: a success
        FaultCase{"LockedUser", [](auto& f) { f.code = 101; }, ServerReturnErrorDomain, 100},
        FaultCase{"UnknownCode", [](auto& f) { f.code = 4321; }, ServerReturnErrorDomain, 999},
        FaultCase{"HttpNotFound", [](auto& f) { f.httpStatus = 404; }, platform::kHttpResponseSerializationErrorDomain,
                  -1011},
        FaultCase{"WrongContentType", [](auto& f) { f.contentType = "application/x-unknown"; },
                  platform::kHttpResponseSerializationErrorDomain, -1016},
        FaultCase{"DeeplyNested", [](auto& f) { f.rawBody = deeplyNestedReply(70000); }, ParserJsonErrorDomain, 1},
        FaultCase{"Delay", [](auto& f) { f.delay = 5; }, platform::kURLErrorDomain, platform::kURLErrorTimedOut}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
