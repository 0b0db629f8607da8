/*
 * Implements the flow interface with plain optional fields and declares the store that hands such
 * flows out. A session reaches both through the base classes, so it can use this store or the
 * database-backed one without change. Flows travel as shared pointers, and changing one through
 * its setters touches only that object's fields. The limits live in each store object, although
 * the table behind them is common, so two instances can apply different limits to the same flows.
 */
#pragma once
// The flow store over one table in process memory, shared by every instance; flows vanish
// with the process. Flows are listed by message id.
#include <map>
#include <mutex>

#include "KZMQTTPersistence.h"

#include "platform/Export.h"

KZ_API_BEGIN

class MQTTInMemoryFlow : public MQTTFlow {
 public:
  std::optional<std::string> clientId() const override { return clientId_; }
  void setClientId(std::optional<std::string> v) override { clientId_ = std::move(v); }
  // Absent and false are different answers: testing the returned optional itself asks whether the
  // flag was set, so read its value to learn the direction.
  std::optional<bool> incomingFlag() const override { return incomingFlag_; }
  void setIncomingFlag(std::optional<bool> v) override { incomingFlag_ = v; }
  std::optional<bool> retainedFlag() const override { return retainedFlag_; }
  void setRetainedFlag(std::optional<bool> v) override { retainedFlag_ = v; }
  std::optional<uint64_t> commandType() const override { return commandType_; }
  void setCommandType(std::optional<uint64_t> v) override { commandType_ = v; }
  std::optional<uint64_t> qosLevel() const override { return qosLevel_; }
  void setQosLevel(std::optional<uint64_t> v) override { qosLevel_ = v; }
  std::optional<uint64_t> messageId() const override { return messageId_; }
  void setMessageId(std::optional<uint64_t> v) override { messageId_ = v; }
  std::optional<std::string> topic() const override { return topic_; }
  void setTopic(std::optional<std::string> v) override { topic_ = std::move(v); }
  // Returns a copy of the optional, not a reference, so later changes to the result don't reach
  // the flow.
  std::optional<platform::Bytes> data() const override { return data_; }
  void setData(std::optional<platform::Bytes> v) override { data_ = std::move(v); }
  std::optional<double> deadline() const override { return deadline_; }
  void setDeadline(std::optional<double> v) override { deadline_ = v; }

 private:
  // Every field starts absent, and passing an empty optional to its setter makes it absent again.
  std::optional<std::string> clientId_;
  std::optional<bool> incomingFlag_, retainedFlag_;
  std::optional<uint64_t> commandType_, qosLevel_, messageId_;
  std::optional<std::string> topic_;
  std::optional<platform::Bytes> data_;
  std::optional<double> deadline_;
};

class KZMQTTInMemoryPersistence : public KZMQTTPersistence {
 public:
  KZMQTTInMemoryPersistence();

  // By the interface's rule, outgoing flows with command types 3, 6 and 0 give 2, since 0 marks
  // one not yet sent.
  uint64_t windowSize(const std::string& clientId) override;
  std::shared_ptr<MQTTFlow> storeMessage(const std::string& clientId, const std::optional<std::string>& topic,
                                         const platform::Bytes& data, bool retainFlag, uint8_t qos, uint16_t msgId,
                                         bool incomingFlag, uint8_t commandType, double deadline) override;
  void deleteFlow(const std::shared_ptr<MQTTFlow>& flow) override;
  void deleteAllFlowsForClientId(const std::string& clientId) override;
  std::vector<std::shared_ptr<MQTTFlow>> allFlowsforClientId(const std::string& clientId, bool incomingFlag) override;
  // Replaces the inherited count, which would build a whole list of flows just to take its size.
  uint64_t flowCount(const std::string& clientId, bool incomingFlag) override;
  std::shared_ptr<MQTTFlow> flowforClientId(const std::string& clientId, bool incomingFlag,
                                            uint16_t messageId) override;
  // Nothing to write out, but the session calls this after each change whatever the store.
  void sync() override {}
  // Not part of the base interface, so it can't be called through a KZMQTTPersistence pointer.
  std::shared_ptr<MQTTFlow> createFlowforClientId(const std::string& clientId, bool incomingFlag, uint16_t messageId);

  uint64_t maxWindowSize() const override { return maxWindowSize_; }
  void setMaxWindowSize(uint64_t v) override { maxWindowSize_ = v; }
  uint64_t maxMessages() const override { return maxMessages_; }
  void setMaxMessages(uint64_t v) override { maxMessages_ = v; }
  bool persistent() const override { return persistent_; }
  void setPersistent(bool v) override { persistent_ = v; }
  uint64_t maxSize() const override { return maxSize_; }
  void setMaxSize(uint64_t v) override { maxSize_ = v; }

 private:
  bool persistent_ = false;
  // Starts at 0 here, whereas the database-backed store starts at 64 MiB.
  uint64_t maxSize_ = 0;
  uint64_t maxMessages_ = 1024;
  uint64_t maxWindowSize_ = 16;
};

KZ_API_END
