#pragma once
// The session's flow store: every QoS 1 or 2 message whose exchange is not settled, one flow
// per client id, direction and message id. A store saves nothing by itself: the session calls
// sync() after each change.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"

#include "platform/Export.h"

KZ_API_BEGIN

// One in-flight or queued message. Every value may be absent.
class MQTTFlow {
 public:
  virtual ~MQTTFlow() = default;
  virtual std::optional<std::string> clientId() const = 0;
  virtual void setClientId(std::optional<std::string>) = 0;
  virtual std::optional<bool> incomingFlag() const = 0;
  virtual void setIncomingFlag(std::optional<bool>) = 0;
  virtual std::optional<bool> retainedFlag() const = 0;
  virtual void setRetainedFlag(std::optional<bool>) = 0;
  virtual std::optional<uint64_t> commandType() const = 0;
  virtual void setCommandType(std::optional<uint64_t>) = 0;
  virtual std::optional<uint64_t> qosLevel() const = 0;
  virtual void setQosLevel(std::optional<uint64_t>) = 0;
  virtual std::optional<uint64_t> messageId() const = 0;
  virtual void setMessageId(std::optional<uint64_t>) = 0;
  virtual std::optional<std::string> topic() const = 0;
  virtual void setTopic(std::optional<std::string>) = 0;
  virtual std::optional<platform::Bytes> data() const = 0;
  virtual void setData(std::optional<platform::Bytes>) = 0;
  // Wall-clock seconds since 1970.
  virtual std::optional<double> deadline() const = 0;
  virtual void setDeadline(std::optional<double>) = 0;
};

class KZMQTTPersistence {
 public:
  virtual ~KZMQTTPersistence() = default;
  // Outgoing flows of the client that have been sent (command type not 0).
  virtual uint64_t windowSize(const std::string& clientId) = 0;
  // The stored flow, or nullptr when the store refuses it (its message or size limit).
  virtual std::shared_ptr<MQTTFlow> storeMessage(const std::string& clientId, const std::optional<std::string>& topic,
                                                 const platform::Bytes& data, bool retainFlag, uint8_t qos,
                                                 uint16_t msgId, bool incomingFlag, uint8_t commandType,
                                                 double deadline) = 0;
  virtual void deleteFlow(const std::shared_ptr<MQTTFlow>& flow) = 0;
  virtual void deleteAllFlowsForClientId(const std::string& clientId) = 0;
  virtual std::vector<std::shared_ptr<MQTTFlow>> allFlowsforClientId(const std::string& clientId,
                                                                     bool incomingFlag) = 0;
  virtual std::shared_ptr<MQTTFlow> flowforClientId(const std::string& clientId, bool incomingFlag,
                                                    uint16_t messageId) = 0;
  // How many flows of the client go in the direction: a store that can count them where it keeps
  // them overrides this, which otherwise lists them all.
  virtual uint64_t flowCount(const std::string& clientId, bool incomingFlag) {
    return allFlowsforClientId(clientId, incomingFlag).size();
  }
  virtual void sync() = 0;

  virtual uint64_t maxWindowSize() const = 0;
  virtual void setMaxWindowSize(uint64_t) = 0;
  virtual uint64_t maxMessages() const = 0;
  virtual void setMaxMessages(uint64_t) = 0;
  virtual bool persistent() const = 0;
  virtual void setPersistent(bool) = 0;
  virtual uint64_t maxSize() const = 0;
  virtual void setMaxSize(uint64_t) = 0;
};

KZ_API_END
