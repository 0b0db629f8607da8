#pragma once
// The byte transport a session is given: reports that it is open, hands on raw chunks of
// received bytes and accepts raw bytes to send. This base class does nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "platform/Error.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {
class RunLoop;
}

class KZMQTTTransport;

class KZMQTTTransportDelegate {
 public:
  virtual ~KZMQTTTransportDelegate() = default;
  virtual void transportDidReceiveMessage(KZMQTTTransport& transport, const platform::Bytes& data) = 0;
  virtual void transportDidOpen(KZMQTTTransport&) {}
  virtual void transportDidFailWithError(KZMQTTTransport&, const std::optional<platform::Error>&) {}
  virtual void transportDidClose(KZMQTTTransport&) {}
};

enum KZMQTTTransportState : int64_t {
  KZMQTTTransportCreated = 0,
  KZMQTTTransportOpening = 1,
  KZMQTTTransportOpen = 2,
  KZMQTTTransportClosing = 3,
  KZMQTTTransportClosed = 4,
};

class KZMQTTTransport : public std::enable_shared_from_this<KZMQTTTransport> {
 public:
  KZMQTTTransport();
  virtual ~KZMQTTTransport() = default;

  virtual void open() {}
  virtual bool send(const platform::Bytes&) { return false; }
  virtual void close() {}

  platform::RunLoop* runLoop;
  std::string runLoopMode;
  // Held weakly: the session owns its transport, and a dropped session must not be kept
  // alive by its own connection.
  std::weak_ptr<KZMQTTTransportDelegate> delegate;
  int64_t state = KZMQTTTransportCreated;
};

KZ_API_END
