#pragma once
// The client side of one MQTT 3.1.1 connection to one broker under one client id: status
// machine, the two event channels, CONNECT/CONNACK, keep-alive, QoS 0/1/2 flows kept in a
// flow store with a send window and retransmission, subscribe and unsubscribe.
//
// A session belongs to the thread whose run loop it was given: its stream events, timers,
// inbound handling, delegate calls, connection and message handlers, the disconnect handler and
// the status notification (kNotify_MQTTStatusChanged) run there, and calls into it belong there
// too. The completion handlers of connect, publish, subscribe and unsubscribe each run on a new
// thread of their own, except those that a close ends unanswered ("No response"), which run on
// the session's thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KZMQTTCFSocketTransport.h"
#include "KZMQTTDecoder.h"
#include "KZMQTTMessage.h"
#include "KZMQTTPersistence.h"
#include "KZMQTTSSLSecurityPolicy.h"
#include "KZMQTTSessionDelegate.h"
#include "KZMQTTSessionErrors.h"
#include "KZMQTTTransport.h"
#include "platform/Bytes.h"
#include "platform/Error.h"

#include <nlohmann/json.hpp>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {
class RunLoop;
class Timer;
}  // namespace platform

enum KZMQTTSessionStatus : int64_t {
  KZMQTTSessionStatusCreated = 0,
  KZMQTTSessionStatusConnecting = 1,
  KZMQTTSessionStatusConnected = 2,
  KZMQTTSessionStatusDisconnecting = 3,
  KZMQTTSessionStatusClosed = 4,
  KZMQTTSessionStatusError = 5,
};

inline constexpr const char* kNotify_MQTTStatusChanged = "kNotify_MQTTStatusChanged";

using KZMQTTConnectHandler = std::function<void(const std::optional<platform::Error>&)>;
using KZMQTTDisconnectHandler = std::function<void(const std::optional<platform::Error>&)>;
using KZMQTTPublishHandler = std::function<void(const std::optional<platform::Error>&)>;
using KZMQTTUnsubscribeHandler = std::function<void(const std::optional<platform::Error>&)>;
using KZMQTTSubscribeHandler =
    std::function<void(const std::optional<platform::Error>&, const std::optional<std::vector<int>>&)>;
using KZMQTTConnectionHandler = std::function<void(int64_t event)>;
using KZMQTTMessageHandler = std::function<void(const platform::Bytes& data, const std::string& topic)>;

class KZMQTTSession : public KZMQTTTransportDelegate,
                      public KZMQTTDecoderDelegate,
                      public std::enable_shared_from_this<KZMQTTSession> {
 public:
  // init: the defaults, then event 6 on the second channel (which no delegate can hear yet).
  static std::shared_ptr<KZMQTTSession> create();
  // The full initialiser; the shorter ones fill in the defaults.
  static std::shared_ptr<KZMQTTSession> initWithClientId(
      const std::optional<std::string>& clientId, const std::optional<std::string>& userName,
      const std::optional<std::string>& password, uint16_t keepAlive, bool cleanSession, bool will,
      const std::optional<std::string>& willTopic, const std::optional<platform::Bytes>& willMsg, uint8_t willQoS,
      bool willRetainFlag, uint8_t protocolLevel, platform::RunLoop* runLoop,
      const std::optional<std::string>& runLoopMode, std::shared_ptr<KZMQTTSSLSecurityPolicy> securityPolicy = nullptr,
      KZMQTTClientCertificates certificates = nullptr);
  static std::shared_ptr<KZMQTTSession> initWithClientId(const std::optional<std::string>& clientId);
  static std::shared_ptr<KZMQTTSession> initWithClientId(const std::optional<std::string>& clientId,
                                                         platform::RunLoop* runLoop,
                                                         const std::optional<std::string>& runLoopMode);
  static std::shared_ptr<KZMQTTSession> initWithClientId(const std::optional<std::string>& clientId,
                                                         const std::optional<std::string>& userName,
                                                         const std::optional<std::string>& password);
  static std::shared_ptr<KZMQTTSession> initWithClientId(const std::optional<std::string>& clientId,
                                                         const std::optional<std::string>& userName,
                                                         const std::optional<std::string>& password, uint16_t keepAlive,
                                                         bool cleanSession);
  static std::shared_ptr<KZMQTTSession> initWithClientId(const std::optional<std::string>& clientId,
                                                         const std::optional<std::string>& userName,
                                                         const std::optional<std::string>& password, uint16_t keepAlive,
                                                         bool cleanSession, const std::optional<std::string>& willTopic,
                                                         const std::optional<platform::Bytes>& willMsg, uint8_t willQoS,
                                                         bool willRetainFlag);
  static std::shared_ptr<KZMQTTSession> initWithClientId(const std::optional<std::string>& clientId,
                                                         const std::optional<std::string>& userName,
                                                         const std::optional<std::string>& password,
                                                         platform::RunLoop* runLoop,
                                                         const std::optional<std::string>& runLoopMode);
  static std::shared_ptr<KZMQTTSession> initWithClientId(const std::optional<std::string>& clientId,
                                                         const std::optional<std::string>& userName,
                                                         const std::optional<std::string>& password, uint16_t keepAlive,
                                                         bool cleanSession, platform::RunLoop* runLoop,
                                                         const std::optional<std::string>& runLoopMode);
  static std::shared_ptr<KZMQTTSession> initWithClientId(const std::optional<std::string>& clientId,
                                                         const std::optional<std::string>& userName,
                                                         const std::optional<std::string>& password, uint16_t keepAlive,
                                                         bool cleanSession, const std::optional<std::string>& willTopic,
                                                         const std::optional<platform::Bytes>& willMsg, uint8_t willQoS,
                                                         bool willRetainFlag, platform::RunLoop* runLoop,
                                                         const std::optional<std::string>& runLoopMode);
  static std::shared_ptr<KZMQTTSession> initWithClientIdKeepAliveConnectMessage(
      const std::optional<std::string>& clientId, uint16_t keepAlive, std::shared_ptr<KZMQTTMessage> connectMessage,
      platform::RunLoop* runLoop, const std::optional<std::string>& runLoopMode);
  ~KZMQTTSession() override;

  // ---- properties ----
  std::weak_ptr<KZMQTTSessionDelegate> delegate;
  std::shared_ptr<KZMQTTPersistence> persistence;
  KZMQTTConnectHandler connectHandler;
  void setConnectionHandler(KZMQTTConnectionHandler handler);
  KZMQTTConnectionHandler connectionHandler() const;
  void setMessageHandler(KZMQTTMessageHandler handler);
  KZMQTTMessageHandler messageHandler() const;
  const std::string& clientId() const { return clientId_; }
  // None: "KZMQTTClient" and the microseconds of the current second.
  void setClientId(const std::optional<std::string>& clientId);
  std::optional<std::string> userName;
  std::optional<std::string> password;
  uint16_t keepAliveInterval = 60;
  bool cleanSessionFlag = true;
  bool willFlag = false;
  std::optional<std::string> willTopic;
  std::optional<platform::Bytes> willMsg;
  uint8_t willQoS = 0;
  bool willRetainFlag = false;
  uint8_t protocolLevel = 4;
  // Seconds a connect waits for the broker's CONNACK before it ends as a connection error;
  // 0 waits for ever. A peer that accepts the connection and never answers would otherwise
  // leave the connect handler uncalled. Longer than the blocking waits' usual 20 s, after which
  // the session is still connecting and its caller decides.
  double connectTimeout = 60;
  platform::RunLoop* runLoop() const { return runLoop_; }
  void setRunLoop(platform::RunLoop* loop);  // none: the current thread's
  const std::string& runLoopMode() const { return runLoopMode_; }
  void setRunLoopMode(const std::optional<std::string>& mode);  // none: the common modes
  std::shared_ptr<KZMQTTMessage> connectMessage;
  std::shared_ptr<KZMQTTTransport> transport;
  const KZMQTTClientCertificates& certificates() const { return certificates_; }
  void setCertificates(KZMQTTClientCertificates certificates);
  bool voip = false;
  std::shared_ptr<KZMQTTSSLSecurityPolicy> securityPolicy;
  // Trust anchors for TLS made by connectToHost (unset: the KZ_CA_FILE setting).
  std::optional<std::string> caFile;
  int64_t status() const { return status_; }
  bool sessionPresent() const { return sessionPresent_; }

  // ---- connection ----
  void connect();
  void connectWithConnectHandler(KZMQTTConnectHandler handler);
  void close();
  void closeWithDisconnectHandler(KZMQTTDisconnectHandler handler);
  void disconnect();
  static int64_t convertKZMQTTSessionEventToKZCustom(int64_t event);

  void connectToHost(const std::string& host, uint32_t port, bool usingSSL, KZMQTTConnectHandler handler);
  void connectToHost(const std::string& host, uint32_t port, bool usingSSL);
  void connectToHost(const std::string& host, uint32_t port);
  void connectToHost(const std::string& host, uint32_t port, bool usingSSL, KZMQTTConnectionHandler connectionHandler,
                     KZMQTTMessageHandler messageHandler);
  // The same without TLS.
  void connectToHost(const std::string& host, uint32_t port, KZMQTTConnectionHandler connectionHandler,
                     KZMQTTMessageHandler messageHandler);

  // ---- publish and subscribe ----
  uint16_t nextMsgId();
  // Returns the message id: 0 for QoS 0 and for a message the store refused.
  uint16_t publishData(const platform::Bytes& data, const std::string& topic, bool retain, uint8_t qos,
                       const KZMQTTPublishHandler& handler = nullptr);
  uint16_t subscribeToTopics(const KZMQTTTopicQoSList& topics, KZMQTTSubscribeHandler handler = nullptr);
  uint16_t subscribeToTopic(const std::optional<std::string>& topic, uint8_t qos,
                            KZMQTTSubscribeHandler handler = nullptr);
  uint16_t unsubscribeTopics(const std::vector<std::string>& topics, KZMQTTUnsubscribeHandler handler = nullptr);
  uint16_t unsubscribeTopic(const std::optional<std::string>& topic, KZMQTTUnsubscribeHandler handler = nullptr);

  void subscribeTopic(const std::string& topic);
  // QoS 1, no retain.
  void publishData(const platform::Bytes& data, const std::string& topic);
  void publishDataAtLeastOnce(const platform::Bytes& data, const std::string& topic, bool retain = false);
  void publishDataAtMostOnce(const platform::Bytes& data, const std::string& topic, bool retain = false,
                             const KZMQTTPublishHandler& callback = nullptr);
  void publishDataExactlyOnce(const platform::Bytes& data, const std::string& topic, bool retain = false);
  void publishJson(const nlohmann::json& object, const std::string& topic);

  // ---- blocking operations: step the calling thread's run loop in 0.1 s slices ----
  bool connectAndWaitTimeout(double timeout = 0);
  bool connectAndWaitToHost(const std::string& host, uint32_t port, bool usingSSL, double timeout = 0);
  bool subscribeAndWaitToTopic(const std::string& topic, uint8_t qos, double timeout = 0);
  bool subscribeAndWaitToTopics(const KZMQTTTopicQoSList& topics, double timeout = 0);
  bool unsubscribeAndWaitTopic(const std::string& topic, double timeout = 0);
  bool unsubscribeAndWaitTopics(const std::vector<std::string>& topics, double timeout = 0);
  bool publishAndWaitData(const platform::Bytes& data, const std::string& topic, bool retain, uint8_t qos,
                          double timeout = 0);
  void closeAndWait(double timeout = 0);

 protected:
  KZMQTTSession();

 private:
  // Transport and decoder callbacks: the session's transport and decoder call them through
  // their delegate interfaces.
  void transportDidReceiveMessage(KZMQTTTransport&, const platform::Bytes& data) override;
  void transportDidOpen(KZMQTTTransport&) override;
  void transportDidFailWithError(KZMQTTTransport&, const std::optional<platform::Error>& error) override;
  void transportDidClose(KZMQTTTransport&) override;
  void decoderDidReceiveMessage(KZMQTTDecoder&, const platform::Bytes& frame) override;
  void decoderHandleEvent(KZMQTTDecoder&, int32_t event, const std::optional<platform::Error>& error) override;

  // Reports the message to a sending delegate and writes it to the transport; false when it
  // could not be written.
  bool encode(const std::shared_ptr<KZMQTTMessage>& message);
  // The flow timer's round: resends the flows whose deadline passed and starts the queued ones
  // that the send window admits.
  void checkTxFlows();
  // Reports the open incoming and outgoing flows to a delegate that listens for them.
  void tell();
  void setStatus(int64_t status);
  void closeInternal();
  void failure(int64_t event, const std::optional<platform::Error>& error);
  void connectionError(const std::optional<platform::Error>& error);
  void protocolError(const std::optional<platform::Error>& error);
  void keepAlive();
  void takeConnectHandler(const std::optional<platform::Error>& error);
  void sendEvent(int64_t event, const std::optional<platform::Error>& error, bool firstChannel, bool secondChannel);
  std::shared_ptr<KZMQTTSessionDelegate> delegateIf(KZMQTTSessionDelegate::Op op) const;
  void handleConnack(const KZMQTTMessage& message);
  void handlePublish(const KZMQTTMessage& message);
  void handlePuback(const KZMQTTMessage& message);
  void handlePubrec(const KZMQTTMessage& message);
  void handlePubrel(const KZMQTTMessage& message);
  void handlePubcomp(const KZMQTTMessage& message);
  void handleSuback(const KZMQTTMessage& message);
  void handleUnsuback(const KZMQTTMessage& message);
  void deliver(const platform::Bytes& data, const std::string& topic, uint8_t qos, bool retained, uint32_t mid,
               bool* accepted);
  void completePublish(uint16_t mid, const std::optional<platform::Error>& error);
  bool waitWhile(const std::atomic<bool>& flag, double timeout);
  bool stillWriting() const;

  static void onConnect(const KZMQTTConnectHandler& handler, const std::optional<platform::Error>& error);
  static void onPublish(const KZMQTTPublishHandler& handler, const std::optional<platform::Error>& error);
  static void onSubscribe(const KZMQTTSubscribeHandler& handler, const std::optional<platform::Error>& error,
                          const std::optional<std::vector<int>>& gQoss);
  static void onUnsubscribe(const KZMQTTUnsubscribeHandler& handler, const std::optional<platform::Error>& error);

  std::string clientId_;
  platform::RunLoop* runLoop_;
  std::string runLoopMode_;
  KZMQTTClientCertificates certificates_;
  std::atomic<int64_t> status_{KZMQTTSessionStatusCreated};
  bool sessionPresent_ = false;

  mutable std::mutex handlerMutex_;
  KZMQTTConnectionHandler connectionHandler_;
  KZMQTTMessageHandler messageHandler_;

  std::shared_ptr<platform::Timer> keepAliveTimer_;
  std::shared_ptr<platform::Timer> connectTimer_;
  std::shared_ptr<platform::Timer> checkDupTimer_;
  std::shared_ptr<KZMQTTDecoder> decoder_;
  KZMQTTDisconnectHandler disconnectHandler_;
  std::map<uint16_t, KZMQTTSubscribeHandler> subscribeHandlers_;
  std::map<uint16_t, KZMQTTUnsubscribeHandler> unsubscribeHandlers_;
  std::map<uint16_t, KZMQTTPublishHandler> publishHandlers_;
  std::mutex idMutex_;
  uint16_t txMsgId_ = 1;
  std::recursive_mutex inboundMutex_;
  bool pingOutstanding_ = false;
  // When the flow timer last found bytes of this connection still waiting to be written.
  double lastSeenWriting_ = -1e300;

  std::atomic<bool> synchronConnect_{false}, synchronDisconnect_{false}, synchronSub_{false}, synchronUnsub_{false},
      synchronPub_{false};
  uint16_t synchronSubMid_ = 0, synchronUnsubMid_ = 0, synchronPubMid_ = 0;
};

KZ_API_END
