#include "KZMQTTCoreDataPersistence.h"

#include <atomic>
#include <mutex>

#include "platform/Directories.h"
#include "platform/ObjectStore.h"

using platform::Bytes;
using platform::StoreValue;
using Type = platform::EntityDescription::Type;

namespace {
std::recursive_mutex& classLock() {
  static std::recursive_mutex m;
  return m;
}
std::shared_ptr<platform::ObjectStore>& sharedStore() {
  static std::shared_ptr<platform::ObjectStore> s;
  return s;
}
std::atomic<uint64_t> gFileSize{0};

platform::EntityDescription flowEntity() {
  return {"MQTTFlow",
          {{"clientId", Type::String},
           {"incomingFlag", Type::Boolean},
           {"retainedFlag", Type::Boolean},
           {"commandType", Type::Integer16},
           {"qosLevel", Type::Integer16},
           {"messageId", Type::Integer32},
           {"topic", Type::String},
           {"data", Type::Binary},
           {"deadline", Type::Date}}};
}

template <class T>
std::optional<T> read(const platform::ManagedObject& o, const char* name);
template <>
std::optional<std::string> read(const platform::ManagedObject& o, const char* name) {
  if (auto s = std::get_if<std::string>(&o.value(name))) return *s;
  return std::nullopt;
}
template <>
std::optional<uint64_t> read(const platform::ManagedObject& o, const char* name) {
  if (auto i = std::get_if<int64_t>(&o.value(name))) return uint64_t(*i);
  return std::nullopt;
}
template <>
std::optional<bool> read(const platform::ManagedObject& o, const char* name) {
  if (auto i = std::get_if<int64_t>(&o.value(name))) return *i != 0;
  return std::nullopt;
}
template <>
std::optional<double> read(const platform::ManagedObject& o, const char* name) {
  if (auto d = std::get_if<double>(&o.value(name))) return *d;
  if (auto i = std::get_if<int64_t>(&o.value(name))) return double(*i);
  return std::nullopt;
}
template <>
std::optional<Bytes> read(const platform::ManagedObject& o, const char* name) {
  if (auto b = std::get_if<Bytes>(&o.value(name))) return *b;
  return std::nullopt;
}
template <class T>
StoreValue toValue(const std::optional<T>& v) {
  if (!v) return std::monostate{};
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, uint64_t>)
    return int64_t(*v);
  else
    return *v;
}
}  // namespace

std::optional<std::string> MQTTCoreDataFlow::clientId() const { return read<std::string>(*object, "clientId"); }
void MQTTCoreDataFlow::setClientId(std::optional<std::string> v) { object->setValue("clientId", toValue(v)); }
std::optional<bool> MQTTCoreDataFlow::incomingFlag() const { return read<bool>(*object, "incomingFlag"); }
void MQTTCoreDataFlow::setIncomingFlag(std::optional<bool> v) { object->setValue("incomingFlag", toValue(v)); }
std::optional<bool> MQTTCoreDataFlow::retainedFlag() const { return read<bool>(*object, "retainedFlag"); }
void MQTTCoreDataFlow::setRetainedFlag(std::optional<bool> v) { object->setValue("retainedFlag", toValue(v)); }
std::optional<uint64_t> MQTTCoreDataFlow::commandType() const { return read<uint64_t>(*object, "commandType"); }
void MQTTCoreDataFlow::setCommandType(std::optional<uint64_t> v) { object->setValue("commandType", toValue(v)); }
std::optional<uint64_t> MQTTCoreDataFlow::qosLevel() const { return read<uint64_t>(*object, "qosLevel"); }
void MQTTCoreDataFlow::setQosLevel(std::optional<uint64_t> v) { object->setValue("qosLevel", toValue(v)); }
std::optional<uint64_t> MQTTCoreDataFlow::messageId() const { return read<uint64_t>(*object, "messageId"); }
void MQTTCoreDataFlow::setMessageId(std::optional<uint64_t> v) { object->setValue("messageId", toValue(v)); }
std::optional<std::string> MQTTCoreDataFlow::topic() const { return read<std::string>(*object, "topic"); }
void MQTTCoreDataFlow::setTopic(std::optional<std::string> v) { object->setValue("topic", toValue(v)); }
std::optional<Bytes> MQTTCoreDataFlow::data() const { return read<Bytes>(*object, "data"); }
void MQTTCoreDataFlow::setData(std::optional<Bytes> v) { object->setValue("data", toValue(v)); }
std::optional<double> MQTTCoreDataFlow::deadline() const { return read<double>(*object, "deadline"); }
void MQTTCoreDataFlow::setDeadline(std::optional<double> v) { object->setValue("deadline", toValue(v)); }

std::shared_ptr<platform::ObjectStore> KZMQTTCoreDataPersistence::store() {
  std::lock_guard lock(classLock());
  auto& s = sharedStore();
  if (!s) {
    // The first instance that needs the store decides in memory or on disk for the process;
    // a store that cannot be opened is tried again at the next need.
    s = persistent_
            ? platform::ObjectStore::openSQLite(platform::Directories::documents() / "KZMQTTClient", flowEntity())
            : platform::ObjectStore::openInMemory(flowEntity());
  }
  return s;
}

uint64_t KZMQTTCoreDataPersistence::fileSize() { return gFileSize; }

std::shared_ptr<platform::ObjectContext> KZMQTTCoreDataPersistence::managedObjectContext() {
  auto s = store();
  return s ? s->threadContext() : nullptr;
}

std::vector<std::shared_ptr<MQTTFlow>> KZMQTTCoreDataPersistence::allFlowsforClientId(const std::string& clientId,
                                                                                      bool incomingFlag) {
  std::vector<std::shared_ptr<MQTTFlow>> flows;
  auto context = managedObjectContext();
  if (!context) return flows;
  for (auto& object : context->fetch({{"clientId", clientId}, {"incomingFlag", int64_t(incomingFlag)}}, "deadline"))
    flows.push_back(std::make_shared<MQTTCoreDataFlow>(context, object));
  return flows;
}

std::shared_ptr<MQTTFlow> KZMQTTCoreDataPersistence::flowforClientId(const std::string& clientId, bool incomingFlag,
                                                                     uint16_t messageId) {
  auto context = managedObjectContext();
  if (!context) return nullptr;
  auto objects = context->fetch(
      {{"clientId", clientId}, {"incomingFlag", int64_t(incomingFlag)}, {"messageId", int64_t(messageId)}});
  if (objects.empty()) return nullptr;
  return std::make_shared<MQTTCoreDataFlow>(context, objects.back());
}

std::shared_ptr<MQTTFlow> KZMQTTCoreDataPersistence::createFlowforClientId(const std::string& clientId,
                                                                           bool incomingFlag, uint16_t messageId) {
  if (auto existing = flowforClientId(clientId, incomingFlag, messageId)) return existing;
  auto context = managedObjectContext();
  if (!context) return nullptr;
  auto flow = std::make_shared<MQTTCoreDataFlow>(context, context->insertObject());
  flow->setClientId(clientId);
  flow->setIncomingFlag(incomingFlag);
  flow->setMessageId(messageId);
  return flow;
}

uint64_t KZMQTTCoreDataPersistence::windowSize(const std::string& clientId) {
  uint64_t count = 0;
  for (auto& flow : allFlowsforClientId(clientId, false))
    if (flow->commandType().value_or(0) != 0) ++count;
  return count;
}

std::shared_ptr<MQTTFlow> KZMQTTCoreDataPersistence::storeMessage(const std::string& clientId,
                                                                  const std::optional<std::string>& topic,
                                                                  const Bytes& data, bool retainFlag, uint8_t qos,
                                                                  uint16_t msgId, bool incomingFlag,
                                                                  uint8_t commandType, double deadline) {
  // An equal count passes: a client holds at most maxMessages + 1 flows per direction.
  if (allFlowsforClientId(clientId, incomingFlag).size() > maxMessages_) return nullptr;
  if (gFileSize > maxSize_) return nullptr;
  auto flow = createFlowforClientId(clientId, incomingFlag, msgId);
  if (!flow) return nullptr;
  flow->setTopic(topic);
  flow->setData(data);
  flow->setRetainedFlag(retainFlag);
  flow->setQosLevel(qos);
  flow->setCommandType(commandType);
  flow->setDeadline(deadline);
  return flow;
}

void KZMQTTCoreDataPersistence::deleteFlow(const std::shared_ptr<MQTTFlow>& flow) {
  auto context = managedObjectContext();
  auto handle = std::dynamic_pointer_cast<MQTTCoreDataFlow>(flow);
  if (!context || !handle) return;
  if (handle->context == context) {
    context->deleteObject(handle->object);
  } else if (auto msgId = handle->messageId(); msgId && handle->clientId()) {
    // A handle from another thread's working set: delete this thread's view of the record.
    if (auto mine = std::dynamic_pointer_cast<MQTTCoreDataFlow>(
            flowforClientId(*handle->clientId(), handle->incomingFlag().value_or(false), uint16_t(*msgId))))
      context->deleteObject(mine->object);
  }
  sync();
}

void KZMQTTCoreDataPersistence::deleteAllFlowsForClientId(const std::string& clientId) {
  auto context = managedObjectContext();
  if (!context) return;
  for (bool incoming : {true, false})
    for (auto& object : context->fetch({{"clientId", clientId}, {"incomingFlag", int64_t(incoming)}}))
      context->deleteObject(object);
  sync();
}

void KZMQTTCoreDataPersistence::sync() {
  std::lock_guard lock(classLock());
  auto context = managedObjectContext();
  if (!context || !context->hasChanges()) return;
  // Written to the file before sync returns: the session relies on a flow being durable
  // before its packet goes out.
  context->save();
  sizes();
}

void KZMQTTCoreDataPersistence::sizes() {
  auto s = sharedStore();
  gFileSize = persistent_ && s ? s->fileSize() : 0;
}
