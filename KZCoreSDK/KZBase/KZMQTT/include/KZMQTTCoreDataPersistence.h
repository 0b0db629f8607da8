#pragma once
// The flow store on the object-graph store: the SQLite file "KZMQTTClient" in the documents
// directory when persistent, else in memory. One store for the whole process, opened by the
// first instance that needs it; each thread works in its own working set, and the working
// sets meet at sync(), which writes the calling thread's changes to the store before it
// returns.
#include <atomic>
#include <memory>

#include "KZMQTTPersistence.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {
class ObjectContext;
class ManagedObject;
class ObjectStore;
}  // namespace platform

// A flow handle: a record of the store and the working set it lives in.
class MQTTCoreDataFlow : public MQTTFlow {
 public:
  MQTTCoreDataFlow(std::shared_ptr<platform::ObjectContext> context, std::shared_ptr<platform::ManagedObject> object)
      : context(std::move(context)), object(std::move(object)) {}
  std::shared_ptr<platform::ObjectContext> context;
  std::shared_ptr<platform::ManagedObject> object;

  std::optional<std::string> clientId() const override;
  void setClientId(std::optional<std::string>) override;
  std::optional<bool> incomingFlag() const override;
  void setIncomingFlag(std::optional<bool>) override;
  std::optional<bool> retainedFlag() const override;
  void setRetainedFlag(std::optional<bool>) override;
  std::optional<uint64_t> commandType() const override;
  void setCommandType(std::optional<uint64_t>) override;
  std::optional<uint64_t> qosLevel() const override;
  void setQosLevel(std::optional<uint64_t>) override;
  std::optional<uint64_t> messageId() const override;
  void setMessageId(std::optional<uint64_t>) override;
  std::optional<std::string> topic() const override;
  void setTopic(std::optional<std::string>) override;
  std::optional<platform::Bytes> data() const override;
  void setData(std::optional<platform::Bytes>) override;
  std::optional<double> deadline() const override;
  void setDeadline(std::optional<double>) override;
};

class KZMQTTCoreDataPersistence : public KZMQTTPersistence {
 public:
  uint64_t windowSize(const std::string& clientId) override;
  std::shared_ptr<MQTTFlow> storeMessage(const std::string& clientId, const std::optional<std::string>& topic,
                                         const platform::Bytes& data, bool retainFlag, uint8_t qos, uint16_t msgId,
                                         bool incomingFlag, uint8_t commandType, double deadline) override;
  void deleteFlow(const std::shared_ptr<MQTTFlow>& flow) override;
  void deleteAllFlowsForClientId(const std::string& clientId) override;
  std::vector<std::shared_ptr<MQTTFlow>> allFlowsforClientId(const std::string& clientId, bool incomingFlag) override;
  uint64_t flowCount(const std::string& clientId, bool incomingFlag) override;
  std::shared_ptr<MQTTFlow> flowforClientId(const std::string& clientId, bool incomingFlag,
                                            uint16_t messageId) override;
  void sync() override;

  uint64_t maxWindowSize() const override { return maxWindowSize_; }
  void setMaxWindowSize(uint64_t v) override { maxWindowSize_ = v; }
  uint64_t maxMessages() const override { return maxMessages_; }
  void setMaxMessages(uint64_t v) override { maxMessages_ = v; }
  bool persistent() const override { return persistent_; }
  void setPersistent(bool v) override { persistent_ = v; }
  uint64_t maxSize() const override { return maxSize_; }
  void setMaxSize(uint64_t v) override { maxSize_ = v; }

  // The size of the store's file (journal included) as last measured; shared by all instances.
  static uint64_t fileSize();
  // The calling thread's working set; nullptr while the store cannot be opened.
  std::shared_ptr<platform::ObjectContext> managedObjectContext();
  std::shared_ptr<MQTTFlow> createFlowforClientId(const std::string& clientId, bool incomingFlag, uint16_t messageId);

 private:
  std::shared_ptr<platform::ObjectStore> store();
  void sizes();
  void scheduleFlush();
  bool persistent_ = false;
  uint64_t maxSize_ = 64ull * 1024 * 1024;
  uint64_t maxMessages_ = 1024;
  uint64_t maxWindowSize_ = 16;
};

KZ_API_END
