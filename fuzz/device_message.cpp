// A device message as it arrives from the broker: decoded by the connection manager on the MQTT
// thread, then copied into the delivery to the main queue, as the link does.
#include <cstdint>

#include "KZMQTTClientManager.h"

namespace {

struct Copier : KZMQTTClientManagerDelegate {
  void mqttManagerDidReceiveMessage(const nlohmann::json& message, const std::string& topic) override {
    nlohmann::json copy = message;
    volatile size_t sink = copy.size() + topic.size();
    (void)sink;
  }
  void mqttManagerDidChangeStatus(int64_t, int64_t, const std::optional<platform::Error>&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto manager = KZMQTTClientManager::make([](std::function<void()> work) { work(); });
  static auto copier = [] {
    auto c = std::make_shared<Copier>();
    manager->registerDelegate(c);
    return c;
  }();
  static auto session = KZMQTTSession::initWithClientId("fuzz", {}, {}, 30, true);
  manager->newMessage(*session, platform::Bytes(data, data + size), "snapshot", 0, false, 0);
  return 0;
}
