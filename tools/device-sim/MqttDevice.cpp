/*
 * Holds one broker session on libmosquitto's network thread and plays the device's part in it.
 * start() connects and waits for the broker's verdict; after that the callbacks pass parsed
 * messages to handle(), which records them and may publish answers. The message record and the
 * device state are shared with callers' threads under mutex_.
 */
#include "MqttDevice.h"

#include <mosquitto.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/JsonLimits.h"

namespace kzsim {

namespace {
std::once_flag libraryOnce;
}

MqttDevice::MqttDevice(std::string deviceId, MqttOptions options)
    : deviceId_(std::move(deviceId)), options_(std::move(options)), control_(options_.control) {
  // Library setup is global to the process, so several devices share one call.
  std::call_once(libraryOnce, [] { mosquitto_lib_init(); });
}

MqttDevice::~MqttDevice() { stop(); }

bool MqttDevice::start() {
  // The callbacks get this pointer back as self, so the object must outlive the network thread;
  // the destructor ensures that through stop().
  mosq_ = mosquitto_new(deviceId_.c_str(), true, this);
  if (!mosq_) return false;
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // The ack and the snapshot leave back to back: without this, Nagle holds the snapshot until
  // the broker acknowledges the ack, a delayed-ACK wait of about 40 ms.
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_username_pw_set(mosq_, options_.userName.c_str(), options_.secret.c_str());
  if (!options_.caFile.empty() &&
      mosquitto_tls_set(mosq_, options_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS)
    return false;
  mosquitto_connect_callback_set(mosq_, onConnect);
  mosquitto_message_callback_set(mosq_, onMessage);
  mosquitto_disconnect_callback_set(mosq_, onDisconnect);
  if (mosquitto_connect(mosq_, options_.host.c_str(), options_.port, 30) != MOSQ_ERR_SUCCESS) return false;
  if (mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // mosquitto_connect() does not wait for the broker's verdict, which reaches onConnect() on the
  // network thread. A negative code means no verdict yet: a refusal ends the wait early with
  // connected_ false, silence ends it after 10 seconds.
  while (connackCode_ < 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a peer's own thread, not a test clock
  return connected_;
}

void MqttDevice::stop() {
  if (!mosq_) return;
  // The disconnect must come first, since an unforced loop stop joins the thread, which ends only
  // once a disconnect was requested.
  mosquitto_disconnect(mosq_);
  // Let the loop thread end on its own: cancelling it can leave one of libmosquitto's locks
  // held, which mosquitto_destroy then destroys.
  mosquitto_loop_stop(mosq_, false);
  mosquitto_destroy(mosq_);
  mosq_ = nullptr;
  connected_ = false;
}

void MqttDevice::onConnect(mosquitto*, void* self, int rc) {
  auto* device = static_cast<MqttDevice*>(self);
  // connected_ first: start() stops waiting as soon as it sees the code, and reads connected_ next.
  device->connected_ = rc == 0;
  device->connackCode_ = rc;
}

void MqttDevice::onDisconnect(mosquitto*, void* self, int rc) {
  auto* device = static_cast<MqttDevice*>(self);
  device->connected_ = false;
  if (rc != 0) ++device->disconnects_;  // 0: our own disconnect
}

void MqttDevice::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* device = static_cast<MqttDevice*>(self);
  const auto* bytes = static_cast<const char*>(message->payload);
  // The payload carries its own length and need not end in a null byte, so it is never read as a C
  // string.
  auto object = platform::parseJsonBounded(std::string_view(bytes, size_t(message->payloadlen)));
  if (object.is_discarded() || !object.is_object()) {
    ++device->unreadable_;
    return;
  }
  device->handle(message->topic ? message->topic : "", object);
}

void MqttDevice::handle(const std::string& topic, const nlohmann::json& message) {
  {
    // Recording comes before any answer, so a message met with silence is listed too. The block
    // releases the lock early because sendSnapshot() takes it again through state().
    std::lock_guard lock(mutex_);
    received_.emplace_back(topic, message);
  }
  if (topic == "control") {
    // Read once, so that a change of mode midway cannot split the treatment of one message.
    const auto answer = control_.load();
    if (answer == ControlAnswer::Silent) return;
    publish(
        "ack",
        {{"messageId", message.value("messageId", nlohmann::json())}, {"topic", "control"}, {"senderId", deviceId_}});
    if (answer == ControlAnswer::AckOnly) return;
    if (auto command = message.find("command"); command != message.end() && command->is_object()) {
      std::lock_guard lock(mutex_);
      // Keys merge one by one: state {"a":1,"b":2} with command {"b":3} becomes {"a":1,"b":3}. A
      // message without a command object changes nothing but still gets a snapshot.
      for (auto& [key, value] : command->items()) state_[key] = value;
    }
    sendSnapshot();
  } else if (topic == "manage" && message.value("type", "") == "add" && options_.subDeviceId) {
    // The configured product id wins over the requested one, and moduleId is echoed from the
    // request.
    publish("manage", {{"senderId", deviceId_},
                       {"deviceId", *options_.subDeviceId},
                       {"productId", options_.subProductId.value_or(message.value("productId", ""))},
                       {"moduleId", message.value("moduleId", "")}});
  }
}

void MqttDevice::sendSnapshot() { publish("snapshot", {{"senderId", deviceId_}, {"snapshot", state()}}); }

nlohmann::json MqttDevice::state() const {
  // The copy is made under the lock, so a caller can read it while the network thread changes the
  // state.
  std::lock_guard lock(mutex_);
  return state_;
}

std::vector<std::pair<std::string, nlohmann::json>> MqttDevice::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void MqttDevice::publish(const std::string& topic, const nlohmann::json& message) {
  publishText(topic, message.dump());
}

void MqttDevice::publishText(const std::string& topic, const std::string& text) {
  if (!mosq_) return;
  // Quality of service 0 and not retained: the broker does not acknowledge the message or keep it
  // for later subscribers.
  mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(text.size()), text.data(), 0, false);
}

}  // namespace kzsim
