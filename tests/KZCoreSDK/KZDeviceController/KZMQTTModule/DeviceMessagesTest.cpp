// Device messages: envelope and topic table, answer matching by acknowledgement and snapshot,
// the 5 s limit, inbound dispatch and the delivery reports.
#include "DeviceTestSupport.h"
#include "KZDeviceControllerState.h"
#include "KZLog.h"
#include "KZMQTTClientManager.h"
#include "platform/NotificationCenter.h"

using kzdevtest::ControllerFixture;
using nlohmann::json;

namespace {

// Writes into the same order list as the notification handler, so one sequence shows who was told
// first. The list is held by raw pointer and must outlive the recorder.
struct Recorder : KZDeviceControllerDelegate {
  std::vector<std::string>* order;
  std::vector<std::pair<json, int64_t>> messages;
  explicit Recorder(std::vector<std::string>* o) : order(o) {}
  void deviceControllerReceiveMsg(const json& msg, int64_t topic) override {
    messages.emplace_back(msg, topic);
    order->push_back("observer");
  }
};

// Joins the three places where a message shows up: the link's sent list, the observer with its
// notification, and the recorded cloud calls. order is declared before observer, so it is
// destroyed after the recorder that points to it.
struct MessagesTest : ControllerFixture {
  std::vector<std::string> order;
  std::shared_ptr<Recorder> observer = std::make_shared<Recorder>(&order);
  platform::ObserverToken token;
  std::vector<json> notices;
  // The base set-up runs first because the controller used here comes from it.
  void SetUp() override {
    ControllerFixture::SetUp();
    controller->registDelegate(observer);
    token = platform::ObserverToken(platform::NotificationCenter::defaultCenter().addObserver(
        kNotification_DeviceControllerReceiveMessage, [this](const platform::Notification& n) {
          notices.push_back(n.userInfo);
          order.push_back("notification");
        }));
  }
  // The observer is taken off while the controller still exists, before the base fixture is torn
  // down.
  void TearDown() override {
    controller->unregistDelegate(observer);
    ControllerFixture::TearDown();
  }
  // Hands the message to the controller as the link would, then drains, so a test can check the
  // effects straight after the call.
  void inbound(const json& message, const std::string& topic) {
    KZDeviceControllerAccess::mqttManagerDidReceiveMessage(*controller, message, topic);
    drain();
  }
  // Sends on topic 2, the control topic. Draining gets the message onto the link, so lastSent() is
  // valid afterwards, while the promise stays pending until a snapshot or the time limit settles
  // it.
  platform::Promise control(const std::string& device) {
    auto promise = controller->publishJsonObject(json{{"command", {{"power", 1}}}, {"receiveId", device}}, 2);
    drain();
    return promise;
  }
  // Needs at least one message sent before; back() on an empty list is undefined.
  json lastSent() { return link->sent().back().first; }
};

TEST_F(MessagesTest, EnvelopeAndTopicTable) {
  auto promise = control("dev-1");
  auto sent = link->sent();
  ASSERT_EQ(sent.size(), 1u);
  const json& m = sent[0].first;
  EXPECT_EQ(sent[0].second, "control");
  // The id is a nine-digit number drawn for the message; an acknowledgement is later matched
  // against it.
  EXPECT_GE(m["messageId"].get<int64_t>(), 100000000);
  EXPECT_LE(m["messageId"].get<int64_t>(), 999999999);
  EXPECT_EQ(m["protocolVersion"], "1.0.0");
  EXPECT_EQ(m["senderId"], "client-1");
  EXPECT_EQ(m["receiveId"], "dev-1");
  EXPECT_EQ(m["command"]["power"], 1);
  EXPECT_TRUE(promise.isPending());

  // The numbers 9 and 0 have no word and both give the empty string, so the way back from word to
  // number is checked for named topics alone.
  const std::vector<std::pair<int64_t, std::string>> table = {{1, "manage"},  {2, "control"}, {3, "snapshot"},
                                                              {4, "ack"},     {5, "error"},   {6, "online"},
                                                              {7, "offline"}, {9, ""},        {0, ""}};
  for (auto& [number, word] : table) {
    EXPECT_EQ(KZDeviceController::topicWord(number), word) << number;
    if (!word.empty()) {
      EXPECT_EQ(KZDeviceController::topicNumber(word), number);
    }
  }
  EXPECT_EQ(KZDeviceController::topicNumber("Snapshot"), -1);  // case matters
}

TEST_F(MessagesTest, RefusedMessagesAreRejectedAndNotPublished) {
  // An array, no value at all, and an object without receiveId on the control topic fail alike.
  // The rejection is immediate: the promises are checked without draining the queue.
  auto notObject = controller->publishJsonObject(json::array({1, 2}), 2);
  auto absent = controller->publishJsonObject(std::nullopt, 2);
  auto noReceiver = controller->publishJsonObject(json{{"command", {{"power", 1}}}}, 2);
  for (auto* p : {&notObject, &absent, &noReceiver}) {
    ASSERT_TRUE(p->isRejected());
    EXPECT_EQ(p->error()->domain, "deviceControlValueError");
    EXPECT_EQ(p->error()->code, 1);
    EXPECT_EQ(p->error()->userInfo["msg"], "消息体类型错误");
  }
  EXPECT_TRUE(link->sent().empty());
  // A message to no one on a topic that addresses nobody is published and never settles.
  auto broadcast = controller->publishJsonObject(json{{"note", "x"}}, 9);
  // Six seconds is past the 5 s limit, so a promise still pending here shows that no limit was
  // started for this message.
  advance(6);
  EXPECT_EQ(link->sent().back().second, "");
  EXPECT_TRUE(broadcast.isPending());
  EXPECT_TRUE(calls.empty());
}

TEST_F(MessagesTest, SnapshotReachesObserversThenNotificationThenSettlesAndReports) {
  auto promise = control("dev-1");
  // 99 is a value the callback cannot produce here, so the check for 0 also fails if the callback
  // never ran.
  size_t reportsWhenSettled = 99;
  promise.then([&](const json&) {
    order.push_back("settled");
    reportsWhenSettled = calls.size();
  });
  // The snapshot carries no messageId: it answers the waiting command because its senderId equals
  // that command's receiveId.
  inbound(json{{"senderId", "dev-1"}, {"snapshot", {{"power", 1}}}}, "snapshot");
  EXPECT_EQ(order, (std::vector<std::string>{"observer", "notification", "settled"}));
  EXPECT_EQ(reportsWhenSettled, 0u) << "the caller has its answer before the report to the cloud is made";
  EXPECT_TRUE(promise.isResolved());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]["topic"], 3);
  EXPECT_EQ(notices[0]["msg"]["senderId"], "dev-1");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].functionId, "live/log/send");
  EXPECT_EQ(calls[0].params["topic"], "snapshot");
  // The report holds the command that was sent, as JSON text, not the snapshot that answered it.
  // Parsing it first keeps key order and spacing out of the comparison.
  EXPECT_EQ(json::parse(calls[0].params["message"].get<std::string>()), lastSent());
  EXPECT_EQ(calls[0].signKeys, (std::vector<std::string>{"topic", "message"}));
  advance(6);  // the limit check finds nothing to do
  EXPECT_EQ(calls.size(), 1u);
}

// An acknowledgement does not settle the promise. It only changes which error the limit gives:
// code 1 when both its messageId and its topic match the waiting message, code 2 otherwise.
TEST_F(MessagesTest, LimitFailsWithCodeByAcknowledgement) {
  struct Case {
    const char* name;
    bool ack;
    bool ackIdAsText;
    const char* ackTopic;
    int64_t code;
    const char* msg;
  };
  const Case cases[] = {
      {"acknowledged", true, false, "control", 1, "控制操作超时"},
      {"ack id as text", true, true, "control", 1, "控制操作超时"},
      {"ack of another topic", true, false, "manage", 2, "消息发送超时"},
      {"no answer", false, false, "control", 2, "消息发送超时"},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, and each expects exactly one report of its own.
    calls.clear();
    auto promise = control("dev-1");
    const json id = lastSent()["messageId"];
    // dump() turns a numeric id such as 123456789 into the text "123456789"; both forms must match
    // the waiting message.
    if (c.ack) inbound(json{{"messageId", c.ackIdAsText ? json(id.dump()) : id}, {"topic", c.ackTopic}}, "ack");
    // 4.9 s is still inside the limit and 4.9 + 0.2 = 5.1 s is past it, which pins the limit
    // between the two.
    advance(4.9);
    EXPECT_TRUE(promise.isPending()) << c.name;
    advance(0.2);
    ASSERT_TRUE(promise.isRejected()) << c.name;
    EXPECT_EQ(promise.error()->domain, "deviceControlMessageTimeout") << c.name;
    EXPECT_EQ(promise.error()->code, c.code) << c.name;
    EXPECT_EQ(promise.error()->userInfo["msg"], c.msg) << c.name;
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].functionId, "live/log/error");
    EXPECT_EQ(calls[0].params["topic"], "control");
  }
  EXPECT_TRUE(observer->messages.empty());  // acknowledgements reach no observer
  EXPECT_TRUE(notices.empty());
}

// One message waits per device. The first is sent at 0 s and the second at 2 s; at 5.5 s the first
// one's limit (5 s) has passed but the second one's (7 s) has not.
TEST_F(MessagesTest, NewerMessageToTheSameDeviceReplacesTheWaitingOne) {
  auto first = control("dev-1");
  advance(2);
  auto second = control("dev-1");
  advance(3.5);  // the first one's limit passes: replaced, nothing happens
  EXPECT_TRUE(first.isPending());
  EXPECT_TRUE(second.isPending());
  EXPECT_TRUE(calls.empty());
  inbound(json{{"senderId", "dev-1"}, {"snapshot", json::object()}}, "snapshot");
  EXPECT_TRUE(second.isResolved());
  // A replaced promise is neither resolved nor rejected, even by the snapshot that answers its
  // successor, so a caller cannot count on it settling.
  EXPECT_TRUE(first.isPending());
  EXPECT_EQ(functionIds(), (std::vector<std::string>{"live/log/send"}));
}

// Six messages go in and three come out: the snapshot as 3, one without a known topic as -1 and
// the offline message as 7. The manage message and the array sent as online reach neither
// observers nor the notification.
TEST_F(MessagesTest, InboundDispatchByWord) {
  inbound(json{{"senderId", "dev-9"}, {"snapshot", json::object()}}, "snapshot");  // nothing waiting
  inbound(json{{"type", "add"}}, "manage");
  inbound(json{{"x", 1}}, "weather");
  inbound(json{{"x", 1}}, "");
  inbound(json::array({1}), "online");
  inbound(json{{"senderId", "dev-9"}}, "offline");
  ASSERT_EQ(observer->messages.size(), 3u);
  EXPECT_EQ(observer->messages[0].second, 3);
  EXPECT_EQ(observer->messages[1].second, -1);
  EXPECT_EQ(observer->messages[2].second, 7);
  EXPECT_EQ(notices.size(), 3u);
  // The snapshot from dev-9 answered no waiting command, so there is nothing to report.
  EXPECT_TRUE(calls.empty());
}

// The values are random, so the bounds are checked over many rounds. The check code is tested as
// text, where leading zeros count towards its six digits.
TEST(DeviceHelpersTest, RandomNumbersAndCheckCodes) {
  for (int i = 0; i < 2000; ++i) {
    auto n = KZDeviceController::getRandomNumber(100000000, 999999999);
    ASSERT_GE(n, 100000000);
    ASSERT_LE(n, 999999999);
    auto code = KZDeviceController::makeCheckCode();
    ASSERT_EQ(code.size(), 6u);
    ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
  }
  EXPECT_EQ(KZDeviceController::getRandomNumber(5, 5), 5);
  // The span INT64_MAX - INT64_MIN is 2^64 - 1, too large for a signed 64-bit value, and adding
  // one to it wraps to 0 even unsigned. Any result is accepted.
  auto extreme = KZDeviceController::getRandomNumber(INT64_MIN, INT64_MAX);  // no overflow
  (void)extreme;
  EXPECT_FALSE(KZDeviceController::dictionaryWithJsonString(std::string("{oops")));
  EXPECT_FALSE(KZDeviceController::dictionaryWithJsonString(std::string()));
  EXPECT_EQ(*KZDeviceController::dictionaryWithJsonString(std::string("{\"a\":1}")), (json{{"a", 1}}));
  // The brackets balance, so the text is not malformed; 70,000 levels must still come back empty
  // without exhausting the stack.
  EXPECT_FALSE(KZDeviceController::dictionaryWithJsonString(std::string(70000, '[') + std::string(70000, ']')));
}

// A device report nested deeper than any device writes is dropped where it is decoded, on the
// MQTT thread: copied into the main-queue delivery, it would overflow the stack.
TEST(ClientManagerInboundTest, DeeplyNestedReportIsDroppedAndOrdinaryOnesPass) {
  struct Receiver : KZMQTTClientManagerDelegate {
    std::vector<std::pair<json, std::string>> messages;
    void mqttManagerDidReceiveMessage(const json& message, const std::string& topic) override {
      messages.emplace_back(message, topic);
    }
    void mqttManagerDidChangeStatus(int64_t, int64_t, const std::optional<platform::Error>&) override {}
  };
  kztest::TempRoot root;
  // The runner executes the work at once on the calling thread, so the receiver can be checked
  // without running a loop.
  auto manager = KZMQTTClientManager::make([](const std::function<void()>& work) { work(); });
  auto receiver = std::make_shared<Receiver>();
  manager->registerDelegate(receiver);
  auto session = KZMQTTSession::initWithClientId("inbound", {}, {}, 30, true);
  auto deliver = [&](const std::string& text) {
    manager->newMessage(*session, platform::Bytes(text.begin(), text.end()), "snapshot", 0, false, 0);
  };
  // The brackets sit inside the outer object, giving 130 and 70,001 levels. The first is far too
  // shallow to exhaust a stack, so it tests the depth rule itself.
  for (size_t depth : {129, 70000})
    deliver("{\"senderId\":\"d\",\"snapshot\":" + std::string(depth, '[') + std::string(depth, ']') + "}");
  // Goes through the same manager, showing that a dropped report does not stop later ones.
  deliver("{\"senderId\":\"d\",\"snapshot\":{\"power\":1}}");
  ASSERT_EQ(receiver->messages.size(), 1u);
  EXPECT_EQ(receiver->messages[0].first["snapshot"]["power"], 1);
}

}  // namespace

namespace {

// Device messages carry text from the cloud and from devices: invalid UTF-8 in them is logged
// and published with replacement characters, never thrown across the API.
TEST_F(MessagesTest, InvalidUtf8IsLoggedAndPublishedWithoutThrowing) {
  KZLog::configureLogSystem();
  // C3 opens a two-byte sequence but 28 is no continuation byte, and FF never occurs in UTF-8. The
  // JSON library's dump() throws on such text by default.
  const std::string bad = "lamp \xC3\x28 \xFF";
  auto promise = controller->publishJsonObject(json{{"command", {{"name", bad}}}, {"receiveId", "dev-1"}}, 2);
  drain();
  ASSERT_EQ(link->sent().size(), 1u);
  // The acknowledged topic is not "control"; the snapshot that follows still settles the promise.
  inbound(json{{"messageId", lastSent()["messageId"]}, {"topic", bad}}, "ack");
  inbound(json{{"senderId", "dev-1"}, {"snapshot", {{"name", bad}}}}, "snapshot");
  EXPECT_TRUE(promise.isResolved());

  auto client = KZMQTTClientManager::make(nullptr);
  std::atomic<bool> answered{false};
  // What counts is that the callback comes, with or without an error. The flag is atomic so that
  // it may be set from another thread while this loop polls it.
  client->publishJsonAtMostOnce(json{{"name", bad}}, "control", false,
                                [&](const std::optional<platform::Error>&) { answered = true; });
  EXPECT_TRUE(platform::RunLoop::current().runUntil([&] { return answered.load(); }, 10));
}

}  // namespace
