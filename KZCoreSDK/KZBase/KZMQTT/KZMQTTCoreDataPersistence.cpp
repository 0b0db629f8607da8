#include "KZMQTTCoreDataPersistence.h"

#include "KZMQTTFlowStoreReset.h"

#include <atomic>
#include <mutex>

#include "platform/Directories.h"
#include "platform/ObjectStore.h"
#include "platform/Timer.h"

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
// Bytes of flows stored since the file was last measured: it is measured again past this much
// (three file sizes read on every commit would cost more than the commit).
std::atomic<uint64_t> gStoredSinceMeasure{0};
constexpr uint64_t kMeasureAfterBytes = 64 * 1024;
// A flush of late deletions is scheduled.
std::atomic<bool> gFlushPending{false};
constexpr double kFlushDelay = 0.5;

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

// Flows are listed and looked up without their payloads, which stay in the store until a flow
// is sent: the flow timer lists every outgoing flow each second.
const std::vector<std::string> kPayloadLeftInStore{"data"};

// The attributes' positions in flowEntity().
enum Attribute : int {
  kClientId,
  kIncomingFlag,
  kRetainedFlag,
  kCommandType,
  kQosLevel,
  kMessageId,
  kTopic,
  kData,
  kDeadline
};

template <class T>
std::optional<T> read(const platform::ManagedObject& o, int index);
template <>
std::optional<std::string> read(const platform::ManagedObject& o, int index) {
  if (auto s = std::get_if<std::string>(&o.value(index))) return *s;
  return std::nullopt;
}
template <>
std::optional<uint64_t> read(const platform::ManagedObject& o, int index) {
  if (auto i = std::get_if<int64_t>(&o.value(index))) return uint64_t(*i);
  return std::nullopt;
}
template <>
std::optional<bool> read(const platform::ManagedObject& o, int index) {
  if (auto i = std::get_if<int64_t>(&o.value(index))) return *i != 0;
  return std::nullopt;
}
template <>
std::optional<double> read(const platform::ManagedObject& o, int index) {
  if (auto d = std::get_if<double>(&o.value(index))) return *d;
  if (auto i = std::get_if<int64_t>(&o.value(index))) return double(*i);
  return std::nullopt;
}
template <>
std::optional<Bytes> read(const platform::ManagedObject& o, int index) {
  if (auto b = std::get_if<Bytes>(&o.value(index))) return *b;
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

std::optional<std::string> MQTTCoreDataFlow::clientId() const { return read<std::string>(*object, kClientId); }
void MQTTCoreDataFlow::setClientId(std::optional<std::string> v) { object->setValue(kClientId, toValue(v)); }
std::optional<bool> MQTTCoreDataFlow::incomingFlag() const { return read<bool>(*object, kIncomingFlag); }
void MQTTCoreDataFlow::setIncomingFlag(std::optional<bool> v) { object->setValue(kIncomingFlag, toValue(v)); }
std::optional<bool> MQTTCoreDataFlow::retainedFlag() const { return read<bool>(*object, kRetainedFlag); }
void MQTTCoreDataFlow::setRetainedFlag(std::optional<bool> v) { object->setValue(kRetainedFlag, toValue(v)); }
std::optional<uint64_t> MQTTCoreDataFlow::commandType() const { return read<uint64_t>(*object, kCommandType); }
void MQTTCoreDataFlow::setCommandType(std::optional<uint64_t> v) { object->setValue(kCommandType, toValue(v)); }
std::optional<uint64_t> MQTTCoreDataFlow::qosLevel() const { return read<uint64_t>(*object, kQosLevel); }
void MQTTCoreDataFlow::setQosLevel(std::optional<uint64_t> v) { object->setValue(kQosLevel, toValue(v)); }
std::optional<uint64_t> MQTTCoreDataFlow::messageId() const { return read<uint64_t>(*object, kMessageId); }
void MQTTCoreDataFlow::setMessageId(std::optional<uint64_t> v) { object->setValue(kMessageId, toValue(v)); }
std::optional<std::string> MQTTCoreDataFlow::topic() const { return read<std::string>(*object, kTopic); }
void MQTTCoreDataFlow::setTopic(std::optional<std::string> v) { object->setValue(kTopic, toValue(v)); }
std::optional<Bytes> MQTTCoreDataFlow::data() const { return read<Bytes>(*object, kData); }
void MQTTCoreDataFlow::setData(std::optional<Bytes> v) { object->setValue(kData, toValue(v)); }
std::optional<double> MQTTCoreDataFlow::deadline() const { return read<double>(*object, kDeadline); }
void MQTTCoreDataFlow::setDeadline(std::optional<double> v) { object->setValue(kDeadline, toValue(v)); }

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

void KZMQTTResetSharedFlowStore() {
  std::lock_guard lock(classLock());
  sharedStore().reset();
  gFileSize = 0;
  gStoredSinceMeasure = 0;
  gFlushPending = false;
}

std::shared_ptr<platform::ObjectContext> KZMQTTCoreDataPersistence::managedObjectContext() {
  auto s = store();
  return s ? s->threadContext() : nullptr;
}

std::vector<std::shared_ptr<MQTTFlow>> KZMQTTCoreDataPersistence::allFlowsforClientId(const std::string& clientId,
                                                                                      bool incomingFlag) {
  std::vector<std::shared_ptr<MQTTFlow>> flows;
  auto context = managedObjectContext();
  if (!context) return flows;
  for (auto& object : context->fetch({{"clientId", clientId}, {"incomingFlag", int64_t(incomingFlag)}}, "deadline",
                                     kPayloadLeftInStore))
    flows.push_back(std::make_shared<MQTTCoreDataFlow>(context, object));
  return flows;
}

uint64_t KZMQTTCoreDataPersistence::flowCount(const std::string& clientId, bool incomingFlag) {
  auto context = managedObjectContext();
  if (!context) return 0;
  return context->count({{"clientId", clientId}, {"incomingFlag", int64_t(incomingFlag)}});
}

std::shared_ptr<MQTTFlow> KZMQTTCoreDataPersistence::flowforClientId(const std::string& clientId, bool incomingFlag,
                                                                     uint16_t messageId) {
  auto context = managedObjectContext();
  if (!context) return nullptr;
  auto objects = context->fetch(
      {{"clientId", clientId}, {"incomingFlag", int64_t(incomingFlag)}, {"messageId", int64_t(messageId)}},
      std::nullopt, kPayloadLeftInStore);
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
  // Counted where the flows are kept, without a handle for each.
  auto context = managedObjectContext();
  if (!context) return 0;
  return context->count({{"clientId", clientId}, {"incomingFlag", int64_t(false)}}, std::string("commandType"));
}

std::shared_ptr<MQTTFlow> KZMQTTCoreDataPersistence::storeMessage(const std::string& clientId,
                                                                  const std::optional<std::string>& topic,
                                                                  const Bytes& data, bool retainFlag, uint8_t qos,
                                                                  uint16_t msgId, bool incomingFlag,
                                                                  uint8_t commandType, double deadline) {
  // An equal count passes: a client holds at most maxMessages + 1 flows per direction.
  auto context = managedObjectContext();
  if (!context) return nullptr;
  if (context->count({{"clientId", clientId}, {"incomingFlag", int64_t(incomingFlag)}}) > maxMessages_) return nullptr;
  if (gFileSize > maxSize_) return nullptr;
  auto flow = createFlowforClientId(clientId, incomingFlag, msgId);
  if (!flow) return nullptr;
  gStoredSinceMeasure += data.size() + (topic ? topic->size() : 0) + 64;  // 64: the record's other fields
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
  std::shared_ptr<platform::ManagedObject> object;
  if (handle->context == context) {
    object = handle->object;
  } else if (auto msgId = handle->messageId(); msgId && handle->clientId()) {
    // A handle from another thread's working set: delete this thread's view of the record.
    if (auto mine = std::dynamic_pointer_cast<MQTTCoreDataFlow>(
            flowforClientId(*handle->clientId(), handle->incomingFlag().value_or(false), uint16_t(*msgId))))
      object = mine->object;
  }
  if (object) {
    // An outgoing flow is deleted once its exchange has ended: if the file kept it through a
    // crash, the message would only go out once more, which QoS 1 and 2 allow. Such a deletion
    // goes to the file with the next flow stored. An incoming QoS 2 flow must never come back
    // after its PUBCOMP: its deletion is written at once.
    if (handle->incomingFlag().value_or(false))
      context->deleteObject(object);
    else
      context->deleteObjectLazily(object);
  }
  sync();
}

void KZMQTTCoreDataPersistence::deleteAllFlowsForClientId(const std::string& clientId) {
  auto context = managedObjectContext();
  if (!context) return;
  for (bool incoming : {true, false})
    for (auto& object : context->fetch({{"clientId", clientId}, {"incomingFlag", int64_t(incoming)}}, std::nullopt,
                                       kPayloadLeftInStore))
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
  scheduleFlush();
}

void KZMQTTCoreDataPersistence::scheduleFlush() {
  auto s = sharedStore();
  if (!s || !s->hasLazyDeletions() || gFlushPending.exchange(true)) return;
  // Deletions waiting for the next flow reach the file this soon even when no flow follows.
  std::weak_ptr<platform::ObjectStore> weak = s;
  platform::Timer::scheduled(kFlushDelay, false, [weak](platform::Timer&) {
    gFlushPending = false;
    if (auto store = weak.lock()) store->flush();
  });
}

void KZMQTTCoreDataPersistence::sizes() {
  auto s = sharedStore();
  if (!persistent_ || !s) {
    gFileSize = 0;
    return;
  }
  if (gFileSize != 0 && gStoredSinceMeasure < kMeasureAfterBytes) return;
  gStoredSinceMeasure = 0;
  gFileSize = s->fileSize();
}
