/*
 * Keeps MQTT flows in memory only, in one nested map that all instances in the process share. A
 * flow is found by client id, direction and message id. Every method takes the same lock, which is
 * recursive because windowSize and storeMessage call other locking methods while holding it. Flows
 * are handed out as shared pointers to the stored objects, so a caller's later change to one shows
 * in the table but is not covered by the lock.
 */
#include "KZMQTTInMemoryPersistence.h"

namespace {
// client id -> direction -> message id -> flow, one table for the process.
using Table = std::map<std::string, std::map<bool, std::map<uint16_t, std::shared_ptr<MQTTInMemoryFlow>>>>;
std::recursive_mutex& monitor() {
  static std::recursive_mutex m;
  return m;
}
// The caller must hold monitor() for as long as it uses the returned reference.
Table& table() {
  static Table t;
  return t;
}
}  // namespace

KZMQTTInMemoryPersistence::KZMQTTInMemoryPersistence() {
  std::lock_guard lock(monitor());
  (void)table();
}

// Counts outgoing flows only, and of those only the ones with a non-zero command type; a flow with
// no type set counts as zero and is left out.
uint64_t KZMQTTInMemoryPersistence::windowSize(const std::string& clientId) {
  std::lock_guard lock(monitor());
  uint64_t count = 0;
  for (auto& flow : allFlowsforClientId(clientId, false))
    if (flow->commandType().value_or(0) != 0) ++count;
  return count;
}

// Returns null when the direction is full. With maxMessages_ at 2, counts of 0, 1 and 2 pass and
// the fourth store is refused. The count is tested before the id is looked at, so a full direction
// also refuses to replace an existing id.
std::shared_ptr<MQTTFlow> KZMQTTInMemoryPersistence::storeMessage(const std::string& clientId,
                                                                  const std::optional<std::string>& topic,
                                                                  const platform::Bytes& data, bool retainFlag,
                                                                  uint8_t qos, uint16_t msgId, bool incomingFlag,
                                                                  uint8_t commandType, double deadline) {
  // Held over both the count and the insert, so two threads cannot take the last place together.
  std::lock_guard lock(monitor());
  // An equal count passes: a client holds at most maxMessages + 1 flows per direction.
  if (allFlowsforClientId(clientId, incomingFlag).size() > maxMessages_) return nullptr;
  auto flow = createFlowforClientId(clientId, incomingFlag, msgId);
  flow->setTopic(topic);
  flow->setData(data);
  flow->setRetainedFlag(retainFlag);
  flow->setQosLevel(qos);
  flow->setCommandType(commandType);
  flow->setDeadline(deadline);
  return flow;
}

std::shared_ptr<MQTTFlow> KZMQTTInMemoryPersistence::createFlowforClientId(const std::string& clientId,
                                                                           bool incomingFlag, uint16_t messageId) {
  std::lock_guard lock(monitor());
  auto flow = std::make_shared<MQTTInMemoryFlow>();
  flow->setClientId(clientId);
  flow->setIncomingFlag(incomingFlag);
  flow->setMessageId(messageId);
  // Missing levels of the map are created here. A flow already stored under the same key is
  // replaced; its holders keep the old object, but lookups no longer find it.
  table()[clientId][incomingFlag][messageId] = flow;
  return flow;
}

// Matches by the flow's three key fields, not by pointer, so another flow object with the same key
// removes the entry too. Unset fields fall back to an empty client id, outgoing and id 0.
void KZMQTTInMemoryPersistence::deleteFlow(const std::shared_ptr<MQTTFlow>& flow) {
  if (!flow) return;
  std::lock_guard lock(monitor());
  auto client = table().find(flow->clientId().value_or(""));
  if (client == table().end()) return;
  auto direction = client->second.find(flow->incomingFlag().value_or(false));
  if (direction == client->second.end()) return;
  direction->second.erase(uint16_t(flow->messageId().value_or(0)));
}

void KZMQTTInMemoryPersistence::deleteAllFlowsForClientId(const std::string& clientId) {
  std::lock_guard lock(monitor());
  table().erase(clientId);
}

// Returns a copy of the pointers, so the caller may delete flows while walking the result.
std::vector<std::shared_ptr<MQTTFlow>> KZMQTTInMemoryPersistence::allFlowsforClientId(const std::string& clientId,
                                                                                      bool incomingFlag) {
  std::lock_guard lock(monitor());
  std::vector<std::shared_ptr<MQTTFlow>> flows;
  auto client = table().find(clientId);
  if (client == table().end()) return flows;
  auto direction = client->second.find(incomingFlag);
  if (direction == client->second.end()) return flows;
  for (auto& [id, flow] : direction->second) flows.push_back(flow);  // ascending message id
  return flows;
}

// Counts every flow of the direction whatever its command type, unlike windowSize, and without
// building a list.
uint64_t KZMQTTInMemoryPersistence::flowCount(const std::string& clientId, bool incomingFlag) {
  std::lock_guard lock(monitor());
  auto client = table().find(clientId);
  if (client == table().end()) return 0;
  auto direction = client->second.find(incomingFlag);
  return direction == client->second.end() ? 0 : direction->second.size();
}

std::shared_ptr<MQTTFlow> KZMQTTInMemoryPersistence::flowforClientId(const std::string& clientId, bool incomingFlag,
                                                                     uint16_t messageId) {
  std::lock_guard lock(monitor());
  // Uses find at each level, since operator[] would leave empty maps behind for unknown clients.
  auto client = table().find(clientId);
  if (client == table().end()) return nullptr;
  auto direction = client->second.find(incomingFlag);
  if (direction == client->second.end()) return nullptr;
  auto it = direction->second.find(messageId);
  return it == direction->second.end() ? nullptr : it->second;
}
