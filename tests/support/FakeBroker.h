#pragma once
// A scripted broker on loopback for protocol tests: it accepts one client and then does what
// the test says, packet by packet ("expect this", "send that", "close now"). It never acts on
// its own, so it can withhold or duplicate answers, send any CONNACK and split frames.
// Its reads run the calling thread's run loop, so a session on the same thread keeps going.
#include <cstdint>
#include <memory>

#include "KZMQTTMessage.h"
#include "platform/Bytes.h"

namespace kztest {

class FakeBroker {
 public:
  FakeBroker();
  ~FakeBroker();
  uint16_t port() const { return port_; }

  // Waits (running the run loop) for the client to connect.
  bool accept(double timeout = 10);
  // The next whole packet from the client, or nullptr when none came in time or it closed.
  std::shared_ptr<KZMQTTMessage> receive(double timeout = 10);
  // The next packet, skipping PINGREQ.
  std::shared_ptr<KZMQTTMessage> expect(uint8_t type, double timeout = 10);
  void send(const platform::Bytes& bytes);
  void send(const KZMQTTMessage& message) { send(message.wireFormat()); }
  // Sends a frame one byte per write.
  void sendByteByByte(const KZMQTTMessage& message);
  void connack(uint8_t returnCode, bool sessionPresent = false);
  void closeClient();
  // True when the client closed its end.
  bool clientClosed(double timeout = 10);

 private:
  bool fill(double timeout);
  int listen_ = -1;
  int client_ = -1;
  uint16_t port_ = 0;
  platform::Bytes buffer_;
  bool eof_ = false;
};

}  // namespace kztest
