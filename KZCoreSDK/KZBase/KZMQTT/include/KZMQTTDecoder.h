#pragma once
// Cuts the byte stream from the broker into whole MQTT frames. Each chunk the transport
// delivers is read through an input stream over its bytes; the chunks wait in a queue so that
// frames are cut in arrival order, and a frame may span chunks.
//
// The chunks' streams are scheduled on `runLoop`, and the delegate is called on its thread;
// open, decodeMessage and close belong to that thread too.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "platform/Error.h"
#include "platform/Stream.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {
class RunLoop;
}

enum KZMQTTDecoderEvent : int32_t {
  KZMQTTDecoderEventProtocolError = 0,
  KZMQTTDecoderEventConnectionClosed = 1,
  KZMQTTDecoderEventConnectionError = 2,
};

class KZMQTTDecoder;

class KZMQTTDecoderDelegate {
 public:
  virtual ~KZMQTTDecoderDelegate() = default;
  virtual void decoderDidReceiveMessage(KZMQTTDecoder& decoder, const platform::Bytes& frame) = 0;
  virtual void decoderHandleEvent(KZMQTTDecoder& decoder, int32_t event,
                                  const std::optional<platform::Error>& error) = 0;
};

class KZMQTTDecoder : public platform::StreamDelegate, public std::enable_shared_from_this<KZMQTTDecoder> {
 public:
  enum State : int32_t { Created = 0, WaitingForFirstByte = 1, ReadingLength = 2, ReadingBody = 3, Failed = 5 };
  // Largest variable part accepted: what four length bytes can announce, bounded at 256 MiB.
  static constexpr uint32_t kMaxRemainingLength = 256u * 1024 * 1024;
  static constexpr size_t kReadChunk = 768;

  KZMQTTDecoder();
  ~KZMQTTDecoder() override;

  void open();
  void decodeMessage(platform::Bytes data);
  void openStream(const std::shared_ptr<platform::InputStream>& stream);
  void close();

  void streamHandleEvent(platform::Stream& stream, platform::StreamEvent event) override;

  int32_t state = Created;
  uint32_t length = 0;
  uint32_t lengthMultiplier = 1;
  int32_t offset = 0;
  platform::RunLoop* runLoop;
  std::string runLoopMode;
  platform::Bytes dataBuffer;
  std::weak_ptr<KZMQTTDecoderDelegate> delegate;
  std::deque<std::shared_ptr<platform::InputStream>> streams;

 private:
  void fail(platform::Stream& stream, int32_t event, const std::optional<platform::Error>& error);
  void removeHead(platform::Stream& stream);
  uint8_t chunk_[kReadChunk];
};

KZ_API_END
