// The vendor broker's behaviour on a stock mosquitto 2.0:
//  - an app client logs in with the app user name and a login token the cloud issued;
//    a device logs in with the device user name, its device id as client id and its secret;
//  - nobody subscribes: device messages go straight to the app clients of the device's owner,
//    and app commands straight to the device named by "receiveId", if the app's user owns it.
// Options: plugin_opt_db_path (the cloud's SQLite records), plugin_opt_app_user (default
// "kzapp"), plugin_opt_device_user (default "kzdevice"), plugin_opt_message_log (a file that gets
// one JSON line per message: time, sender, topic, payload, and whether it was delivered).
#include <mosquitto.h>
#include <mosquitto_broker.h>
#include <mosquitto_plugin.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "BrokerMessage.h"
#include "BrokerRecords.h"
#include "KzToolDigest.h"
#include "platform/JsonLimits.h"

namespace {

// A logged-in client and the connection it logged in on. A client that reconnects under its id
// while its old connection is still open gets a new connection; the old one's end must not
// forget the new one.
struct Login {
  std::string uid;  // app clients: the user the token named
  const mosquitto* connection = nullptr;
};

struct Plugin {
  mosquitto_plugin_id_t* id = nullptr;
  std::unique_ptr<kzbroker::BrokerRecords> records;
  std::string appUser = "kzapp";
  std::string deviceUser = "kzdevice";
  std::map<std::string, Login> appByClient;  // connected app clients
  std::map<std::string, std::set<std::string>> appClientsByUid;
  std::map<std::string, Login> devices;  // connected device clients
  FILE* messageLog = nullptr;
};

Plugin* plugin = nullptr;

const std::set<std::string> kDeviceTopics = {"ack", "snapshot", "error", "online", "offline", "manage"};
const std::set<std::string> kAppTopics = {"control", "manage"};

std::string text(const char* value) { return value ? value : ""; }

// Constant-time comparison of secrets.
bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Forgets the client's login; with a connection, only when the login is that connection's.
void forget(const std::string& clientId, const mosquitto* connection = nullptr) {
  auto it = plugin->appByClient.find(clientId);
  if (it != plugin->appByClient.end() && (!connection || it->second.connection == connection)) {
    auto& clients = plugin->appClientsByUid[it->second.uid];
    clients.erase(clientId);
    if (clients.empty()) plugin->appClientsByUid.erase(it->second.uid);
    plugin->appByClient.erase(it);
  }
  auto device = plugin->devices.find(clientId);
  if (device != plugin->devices.end() && (!connection || device->second.connection == connection))
    plugin->devices.erase(device);
}

int onBasicAuth(int, void* data, void*) {
  auto* event = static_cast<mosquitto_evt_basic_auth*>(data);
  const std::string clientId = text(mosquitto_client_id(event->client));
  const std::string user = text(event->username);
  const std::string password = text(event->password);
  // A refused login changes nothing: the client already logged in under that id stays.
  if (clientId.empty() || password.empty()) return MOSQ_ERR_AUTH;
  if (user == plugin->appUser) {
    auto uid = plugin->records->uidForToken(password);
    if (!uid || uid->empty()) return MOSQ_ERR_AUTH;
    // The broker gives a client id to its latest login and drops the connection that held it.
    // An app may therefore never log in under a device's id (it would cut the device off and
    // receive the commands meant for it), nor under an id another user's app holds now.
    if (plugin->records->device(clientId) || plugin->devices.count(clientId)) return MOSQ_ERR_AUTH;
    if (auto held = plugin->appByClient.find(clientId); held != plugin->appByClient.end() && held->second.uid != *uid)
      return MOSQ_ERR_AUTH;
    forget(clientId);
    plugin->appByClient[clientId] = Login{*uid, event->client};
    plugin->appClientsByUid[*uid].insert(clientId);
    return MOSQ_ERR_SUCCESS;
  }
  if (user == plugin->deviceUser) {
    // A device logs in only under its own id, with its own secret.
    auto device = plugin->records->device(clientId);
    if (!device || device->secretSha256.empty() || !sameSecret(device->secretSha256, kztools::secretDigest(password)))
      return MOSQ_ERR_AUTH;
    forget(clientId);
    plugin->devices[clientId] = Login{"", event->client};
    return MOSQ_ERR_SUCCESS;
  }
  return MOSQ_ERR_AUTH;
}

int onAclCheck(int, void* data, void*) {
  auto* event = static_cast<mosquitto_evt_acl_check*>(data);
  // Nobody listens in: delivery is direct, so subscriptions are refused.
  if (event->access == MOSQ_ACL_SUBSCRIBE) return MOSQ_ERR_ACL_DENIED;
  return MOSQ_ERR_SUCCESS;
}

int route(mosquitto_evt_message* event, bool& delivered);

// One line per message for whoever follows the traffic (kz app's flow trace). Payloads are the
// devices' and apps' JSON messages, which carry no secrets.
void logMessage(const mosquitto_evt_message* event, bool delivered) {
  if (!plugin->messageLog) return;
  std::string payload(static_cast<const char*>(event->payload), event->payloadlen);
  auto body = platform::parseJsonBounded(payload);
  nlohmann::json line = {{"time", std::time(nullptr)},
                         {"from", text(mosquitto_client_id(event->client))},
                         {"topic", text(event->topic)},
                         {"delivered", delivered}};
  if (body.is_discarded())
    line["text"] = payload.substr(0, 4096);
  else
    line["payload"] = body;
  std::fprintf(plugin->messageLog, "%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(plugin->messageLog);
}

int onMessage(int, void* data, void*) {
  auto* event = static_cast<mosquitto_evt_message*>(data);
  bool delivered = false;
  int rc = route(event, delivered);
  logMessage(event, delivered);
  return rc;
}

int route(mosquitto_evt_message* event, bool& delivered) {
  const std::string clientId = text(mosquitto_client_id(event->client));
  const std::string topic = text(event->topic);
  // Messages are never routed by subscription: every accepted one is delivered here.
  const auto ids = kzbroker::readMessageIds(event->payload, event->payloadlen);
  if (!ids) return MOSQ_ERR_ACL_DENIED;

  if (auto app = plugin->appByClient.find(clientId); app != plugin->appByClient.end()) {
    if (!kAppTopics.count(topic)) return MOSQ_ERR_ACL_DENIED;
    const std::string& deviceId = ids->receiveId;
    auto device = plugin->records->device(deviceId);
    if (!device || device->ownerUid != app->second.uid) return MOSQ_ERR_ACL_DENIED;  // not this user's device
    delivered = mosquitto_broker_publish_copy(deviceId.c_str(), topic.c_str(), static_cast<int>(event->payloadlen),
                                              event->payload, 0, false, nullptr) == MOSQ_ERR_SUCCESS;
    return MOSQ_ERR_ACL_DENIED;
  }
  if (plugin->devices.count(clientId)) {
    if (!kDeviceTopics.count(topic)) return MOSQ_ERR_ACL_DENIED;
    // A device speaks only for itself.
    if (ids->senderId && *ids->senderId != clientId) return MOSQ_ERR_ACL_DENIED;
    auto device = plugin->records->device(clientId);
    if (!device || device->ownerUid.empty()) return MOSQ_ERR_ACL_DENIED;
    auto owners = plugin->appClientsByUid.find(device->ownerUid);
    if (owners == plugin->appClientsByUid.end()) return MOSQ_ERR_ACL_DENIED;
    for (const auto& app : owners->second)
      delivered = mosquitto_broker_publish_copy(app.c_str(), topic.c_str(), static_cast<int>(event->payloadlen),
                                                event->payload, 0, false, nullptr) == MOSQ_ERR_SUCCESS ||
                  delivered;
    return MOSQ_ERR_ACL_DENIED;
  }
  return MOSQ_ERR_ACL_DENIED;
}

int onDisconnect(int, void* data, void*) {
  auto* event = static_cast<mosquitto_evt_disconnect*>(data);
  forget(text(mosquitto_client_id(event->client)), event->client);
  return MOSQ_ERR_SUCCESS;
}

}  // namespace

extern "C" {

int mosquitto_plugin_version(int count, const int* versions) {
  for (int i = 0; i < count; ++i)
    if (versions[i] == 5) return 5;
  return -1;
}

int mosquitto_plugin_init(mosquitto_plugin_id_t* identifier, void** userdata, struct mosquitto_opt* options,
                          int optionCount) {
  plugin = new Plugin();
  plugin->id = identifier;
  std::string dbPath;
  for (int i = 0; i < optionCount; ++i) {
    const std::string key = text(options[i].key);
    if (key == "db_path") dbPath = text(options[i].value);
    if (key == "app_user") plugin->appUser = text(options[i].value);
    if (key == "device_user") plugin->deviceUser = text(options[i].value);
    if (key == "message_log") {
      plugin->messageLog = std::fopen(text(options[i].value).c_str(), "a");
      if (!plugin->messageLog)
        mosquitto_log_printf(MOSQ_LOG_WARNING, "kz_broker_plugin: cannot write the message log %s", options[i].value);
    }
  }
  if (dbPath.empty()) {
    mosquitto_log_printf(MOSQ_LOG_ERR, "kz_broker_plugin: plugin_opt_db_path is required");
    return MOSQ_ERR_INVAL;
  }
  plugin->records = std::make_unique<kzbroker::BrokerRecords>(dbPath);
  *userdata = plugin;
  mosquitto_callback_register(identifier, MOSQ_EVT_BASIC_AUTH, onBasicAuth, nullptr, nullptr);
  mosquitto_callback_register(identifier, MOSQ_EVT_ACL_CHECK, onAclCheck, nullptr, nullptr);
  mosquitto_callback_register(identifier, MOSQ_EVT_MESSAGE, onMessage, nullptr, nullptr);
  mosquitto_callback_register(identifier, MOSQ_EVT_DISCONNECT, onDisconnect, nullptr, nullptr);
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_plugin_cleanup(void*, struct mosquitto_opt*, int) {
  if (!plugin) return MOSQ_ERR_SUCCESS;
  mosquitto_callback_unregister(plugin->id, MOSQ_EVT_BASIC_AUTH, onBasicAuth, nullptr);
  mosquitto_callback_unregister(plugin->id, MOSQ_EVT_ACL_CHECK, onAclCheck, nullptr);
  mosquitto_callback_unregister(plugin->id, MOSQ_EVT_MESSAGE, onMessage, nullptr);
  mosquitto_callback_unregister(plugin->id, MOSQ_EVT_DISCONNECT, onDisconnect, nullptr);
  if (plugin->messageLog) std::fclose(plugin->messageLog);
  delete plugin;
  plugin = nullptr;
  return MOSQ_ERR_SUCCESS;
}

}  // extern "C"
