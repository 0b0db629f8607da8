// Device messages: the envelope, the topic table, the table of messages awaiting an answer with
// acknowledgement and snapshot matching and the 5 s limit, inbound dispatch, delivery reports.
#include <array>

#include "KZDeviceCloud.h"
#include "KZDeviceController.h"
#include "KZDeviceControllerState.h"
#include "KZLog.h"
#include "platform/Format.h"
#include "platform/ThreadConfinement.h"

namespace {

constexpr double kAnswerLimitSeconds = 5.0;  // fixed: the home screen's loading view relies on it
const std::array<const char*, 7> kTopicWords = {"manage", "control", "snapshot", "ack", "error", "online", "offline"};

platform::Error valueError() { return platform::Error{"deviceControlValueError", 1, {{"msg", "消息体类型错误"}}}; }

// A value written as "%@" writes it: strings bare, numbers in their decimal form.
std::string asText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return platform::jsonText(value);
}

// Commands addressed to one device: without "receiveId" nothing could ever answer them.
bool needsReceiver(int64_t topic) { return topic == 1 || topic == 2; }

bool hasReceiver(const nlohmann::json& message) {
  auto it = message.find("receiveId");
  if (it == message.end() || it->is_null()) return false;
  return !(it->is_string() && it->get<std::string>().empty());
}

}  // namespace

std::string KZDeviceController::topicWord(int64_t topic) {
  if (topic >= 1 && topic <= static_cast<int64_t>(kTopicWords.size())) return kTopicWords[topic - 1];
  return "";
}

int64_t KZDeviceController::topicNumber(const std::string& word) {
  for (size_t i = 0; i < kTopicWords.size(); ++i)
    if (word == kTopicWords[i]) return static_cast<int64_t>(i + 1);
  return -1;
}

platform::Promise KZDeviceController::publishJsonObject(const std::optional<nlohmann::json>& object, int64_t topic) {
  if (!object || !object->is_object()) return platform::Promise::rejected(valueError());
  if (needsReceiver(topic) && !hasReceiver(*object)) {
    KZLOG(1, "message to a device without receiveId refused: %@", platform::jsonText(*object));
    return platform::Promise::rejected(valueError());
  }

  const int64_t messageId = getRandomNumber(100000000, 999999999);
  const std::string word = topicWord(topic);
  nlohmann::json message = *object;
  message["messageId"] = messageId;
  message["protocolVersion"] = "1.0.0";
  message["senderId"] = KZDeviceCloud::getConfigCopy()->clientId().value_or("");
  platform::Deferred deferred;

  auto publish = [this, &message, &word] {
    KZLOG(3, " ------- send message : %@ ----------", platform::jsonText(message));
    link_->publishJsonObject(message, word, [](const std::optional<platform::Error>& error) {
      if (error) {
        KZLOG(1, " --------- devicecontroller error -------- %@", error->description());
      } else {
        KZLOG(3, "%@", " --------- devicecontroller send success --------");
      }
    });
  };

  if (!message.contains("receiveId")) {
    publish();
    return deferred.promise();  // nothing answers a message to no one
  }

  const nlohmann::json receiveId = message["receiveId"];
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  // Queued before the publish, so an answer (which reaches the main queue through the MQTT
  // thread) always finds the entry in place.
  platform::DispatchQueue::main().async([weak, receiveId, messageId, word, message, deferred] {
    if (auto self = weak.lock())
      self->state_->waitBlocks[receiveId] = State::WaitEntry{messageId, deferred, word, message, false};
  });
  publish();
  platform::DispatchQueue::main().after(kAnswerLimitSeconds, [weak, receiveId, messageId, word, message] {
    if (auto self = weak.lock()) self->checkLimit(receiveId, messageId, word, message);
  });
  return deferred.promise();
}

void KZDeviceController::checkLimit(const nlohmann::json& receiveId, const nlohmann::json& messageId,
                                    const std::string& topic, const nlohmann::json& message) {
  KZ_ASSERT_MAIN_THREAD();  // the table of messages awaiting an answer
  auto it = state_->waitBlocks.find(receiveId);
  if (it == state_->waitBlocks.end() || it->second.messageId != messageId) return;  // answered or replaced
  platform::Error error;
  if (it->second.ack) {
    KZLOG(1, "mqtt message control timeout : messageBody: >>>> %@ <<<<", platform::jsonText(it->second.message));
    error = platform::Error{"deviceControlMessageTimeout", 1, {{"msg", "控制操作超时"}}};
  } else {
    KZLOG(1, "mqtt message send timeout : messageBody: >>>> %@ <<<<", platform::jsonText(it->second.message));
    error = platform::Error{"deviceControlMessageTimeout", 2, {{"msg", "消息发送超时"}}};
  }
  auto deferred = it->second.deferred;
  state_->waitBlocks.erase(it);
  deferred.reject(error);
  reportMQTTSuccess(false, topic, message);
}

void KZDeviceController::mqttManagerDidReceiveMessage(const nlohmann::json& message, const std::string& topic) {
  if (!message.is_object() || topic.empty()) return;
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  if (topic == "manage") {
    platform::DispatchQueue::main().async([weak, message] {
      if (auto self = weak.lock()) self->handleZigbeeFindAction(message);
    });
    return;
  }
  if (topic == "ack") {
    handleACK(message);
    return;
  }
  platform::DispatchQueue::main().async([weak, message, topic] {
    if (auto self = weak.lock()) self->deliverInbound(message, topic);
  });
}

void KZDeviceController::deliverInbound(const nlohmann::json& message, const std::string& word) {
  KZ_ASSERT_MAIN_THREAD();  // the table of messages awaiting an answer
  const int64_t number = topicNumber(word);
  auto observers = state_->delegates;
  for (auto& observer : *observers) {
    if (observer->answers(KZDeviceControllerDelegate::Op::ReceiveMsg))
      observer->deviceControllerReceiveMsg(message, number);
  }
  platform::NotificationCenter::defaultCenter().post(kNotification_DeviceControllerReceiveMessage, nullptr,
                                                     {{"msg", message}, {"topic", number}});
  if (word == "snapshot") settleSnapshot(message);
}

// Runs on the MQTT thread: only the main queue touches the table of messages awaiting an answer.
void KZDeviceController::handleACK(const nlohmann::json& ack) {
  KZLOG(3, "----收到ACK >>>> %@ <<<<", platform::jsonText(ack));
  const nlohmann::json messageId = ack.value("messageId", nlohmann::json());
  const nlohmann::json topic = ack.value("topic", nlohmann::json());
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  platform::DispatchQueue::main().async([weak, messageId, topic] {
    auto self = weak.lock();
    if (!self || messageId.is_null() || !topic.is_string()) return;
    KZ_ASSERT_MAIN_THREAD();
    for (auto& [receiveId, entry] : self->state_->waitBlocks) {
      if (asText(entry.messageId) == asText(messageId) && entry.topic == topic.get<std::string>()) {
        entry.ack = true;
        break;
      }
    }
  });
}

void KZDeviceController::settleSnapshot(const nlohmann::json& message) {
  KZ_ASSERT_MAIN_THREAD();  // the table of messages awaiting an answer
  KZLOG(3, "%@", platform::jsonText(message));
  auto sender = message.find("senderId");
  if (sender == message.end() || !sender->is_string() || sender->get<std::string>().empty()) return;
  auto it = state_->waitBlocks.find(*sender);
  if (it == state_->waitBlocks.end()) return;
  auto deferred = it->second.deferred;
  auto body = std::move(it->second.message);
  state_->waitBlocks.erase(it);
  deferred.resolve();
  // The report to the cloud is a whole signed request: it is made at the main queue's next
  // turn, so that the answer reaches the caller without waiting for it.
  std::weak_ptr<KZDeviceController> weak = weak_from_this();
  platform::DispatchQueue::main().async([weak, body = std::move(body)] {
    if (auto self = weak.lock()) self->reportMQTTSuccess(true, std::string("snapshot"), body);
  });
}

void KZDeviceController::reportMQTTSuccess(bool success, const std::optional<std::string>& topic,
                                           const std::optional<nlohmann::json>& message) {
  if (!topic || !message || !message->is_object()) {
    KZLOG(1, "%@", "MQTT上报失败，消息体或topic未空");
    return;
  }
  const std::string functionId = success ? "live/log/send" : "live/log/error";
  KZDeviceCloud::request(
      functionId, {{"topic", *topic}, {"message", platform::jsonText(*message)}}, {"topic", "message"},
      [success](const std::optional<nlohmann::json>&, const std::optional<platform::Error>& error) {
        if (error) {
          if (success) {
            KZLOG(1, " ----- report mqtt send success failed --- %@", error->description());
          } else {
            KZLOG(1, " ----- report mqtt send fail failed --- %@", error->description());
          }
        } else {
          KZLOG(3, "%@", success ? " ----- report mqtt send success ---" : " ----- report mqtt send fail ---");
        }
      },
      [success] {
        KZLOG(1, "%@",
              success ? " ----- report mqtt send success failed --- cancel"
                      : " ----- report mqtt send fail failed --- cancel");
      });
}
