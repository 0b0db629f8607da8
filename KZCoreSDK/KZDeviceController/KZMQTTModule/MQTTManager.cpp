#include "MQTTManager.h"

#include <future>

#include "KZBundle.h"
#include "KZDeviceCloud.h"
#include "KZLog.h"
#include "platform/Directories.h"
#include "platform/Settings.h"

namespace {

// A certificate is a few kilobytes; the bound keeps a setting that names /dev/zero or a large
// file from being read without end.
constexpr size_t kMaxCertificateFile = 256 * 1024;

// The broker certificate (DER): the KZ_BROKER_CERT setting, else "KZCRT.crt" in the
// resource bundle. Without it, `problem` says what is wrong.
std::optional<platform::Bytes> brokerCertificate(std::string& problem) {
  std::string path = platform::Settings::shared().value("KZ_BROKER_CERT");
  if (path.empty()) {
    auto dir = KZBundle::resourceDirectory();
    if (!dir) {
      problem = "no KZ_BROKER_CERT and no resource folder";
      return std::nullopt;
    }
    path = (*dir / "KZResource.bundle" / "KZCRT.crt").string();
  }
  auto text = platform::readFile(path, kMaxCertificateFile, &problem);
  if (!text) return std::nullopt;
  if (text->empty()) {
    problem = path + " is empty";
    return std::nullopt;
  }
  return platform::Bytes(text->begin(), text->end());
}

}  // namespace

std::shared_ptr<MQTTManager> MQTTManager::sharedLaunchManager() {
  static auto* shared = new std::shared_ptr<MQTTManager>(launchManager());
  return *shared;
}

std::shared_ptr<MQTTManager> MQTTManager::launchManager() {
  std::shared_ptr<MQTTManager> manager(new MQTTManager());
  std::promise<platform::RunLoop*> loopReady;
  auto ready = loopReady.get_future();
  manager->mqttThread_ = std::thread([&loopReady, raw = manager.get()] {
    loopReady.set_value(&platform::RunLoop::current());
    raw->createRunloop();
  });
  manager->loop_ = ready.get();
  std::weak_ptr<MQTTManager> weak = manager;
  manager->client_ = KZMQTTClientManager::make([weak](std::function<void()> work) {
    if (auto self = weak.lock()) self->perform(std::move(work));
  });
  return manager;
}

MQTTManager::~MQTTManager() {
  if (!loop_) return;
  // The session, its sockets and timers are scheduled on the MQTT thread's run loop, which goes
  // with the thread: they are torn down there, while the loop still runs, before it stops.
  auto client = std::move(client_);
  auto tearDown = [client = std::move(client), loop = loop_]() mutable {
    if (client) client->tearDown();
    client.reset();
    loop->stop();
  };
  if (!mqttThread_.joinable()) return;
  // The last reference may go in work running on the MQTT thread itself: it cannot wait for itself.
  if (std::this_thread::get_id() == mqttThread_.get_id()) {
    tearDown();
    mqttThread_.detach();
  } else {
    loop_->post(std::move(tearDown));
    mqttThread_.join();
  }
}

void MQTTManager::createRunloop() {
  // run() keeps going until stop(): the loop never runs dry, so it lives as long as we do.
  platform::RunLoop::current().run();
}

void MQTTManager::perform(std::function<void()> work) { loop_->post(std::move(work)); }

void MQTTManager::makeMQTTLink() {
  std::weak_ptr<MQTTManager> weak = weak_from_this();
  perform([weak] {
    if (auto self = weak.lock()) self->_makeMQTTLink();
  });
}

void MQTTManager::refuse(int64_t code, const std::string& text) {
  platform::Error error{"kKZError_MQTTManagerError", code, {{"errmsg", text}}};
  client_->noteFailure(error);
  std::shared_ptr<MQTTManagerDelegate> delegate;
  {
    std::lock_guard lock(delegateMutex_);
    delegate = delegate_.lock();
  }
  if (delegate) delegate->mqttManagerDidChangeStatus(0, 1, error);
}

void MQTTManager::_makeMQTTLink() {
  client_->registerDelegate(weak_from_this());
  if (!(KZDeviceCloud::hasLogin() && KZDeviceCloud::isReady())) {
    refuse(-1, "未初始化完成，链接请求被拒绝");
    return;
  }
  auto config = KZDeviceCloud::getConfigCopy();
  std::string problem;
  auto certificate = brokerCertificate(problem);
  if (!certificate) {
    // No pinned certificate, no login: the link would otherwise be open to any broker.
    KZLOG(1, "broker certificate unreadable (%@): no broker login", problem);
    refuse(-2, "broker certificate unreadable: " + problem);
    return;
  }
  // A 3.1.1 broker closes a connection that carries a password without a user name.
  const std::string userName = platform::Settings::shared().value("KZ_BROKER_USER");
  if (userName.empty()) {
    KZLOG(1, "%@", "KZ_BROKER_USER is empty: no broker login");
    refuse(-3, "broker user name setting is empty");
    return;
  }
  const std::string url = config->liveServerUrl().value_or("");
  const auto colon = url.find(':');
  if (colon == std::string::npos) {
    KZLOG(1, "liveServerUrl without a port: %@", url);
    refuse(-4, "liveServerUrl without a port");
    return;
  }
  const std::string host = url.substr(0, colon);
  const uint16_t port = static_cast<uint16_t>(std::strtol(url.c_str() + colon + 1, nullptr, 10));
  client_->setCertificateData(*certificate);
  client_->setClientId(config->clientId().value_or(""));
  client_->loginWithIp(host, port, userName, config->token().value_or(""), std::nullopt, true, 2000);
}

void MQTTManager::mqttDisconnect() {
  std::weak_ptr<MQTTManager> weak = weak_from_this();
  perform([weak] {
    if (auto self = weak.lock()) self->client_->close();
  });
}

int64_t MQTTManager::status() const { return client_->status(); }

void MQTTManager::publishJsonObject(const nlohmann::json& object, const std::string& topic, PublishCallback callback) {
  std::weak_ptr<MQTTManager> weak = weak_from_this();
  perform([weak, object, topic, callback = std::move(callback)] {
    if (auto self = weak.lock()) self->client_->publishJsonAtMostOnce(object, topic, false, callback);
  });
}

void MQTTManager::setDelegate(std::weak_ptr<MQTTManagerDelegate> delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(delegate);
}

void MQTTManager::mqttManagerDidReceiveMessage(const nlohmann::json& message, const std::string& topic) {
  std::shared_ptr<MQTTManagerDelegate> delegate;
  {
    std::lock_guard lock(delegateMutex_);
    delegate = delegate_.lock();
  }
  if (delegate) delegate->mqttManagerDidReceiveMessage(message, topic);
}

void MQTTManager::mqttManagerDidChangeStatus(int64_t status, int64_t event,
                                             const std::optional<platform::Error>& error) {
  std::shared_ptr<MQTTManagerDelegate> delegate;
  {
    std::lock_guard lock(delegateMutex_);
    delegate = delegate_.lock();
  }
  if (delegate) delegate->mqttManagerDidChangeStatus(status, event, error);
}
