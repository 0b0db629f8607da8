/*
 * Declares the stream reader and the delegate it reports to. The owner sets stream and delegate,
 * and the run loop if the constructing thread's is not wanted, before calling open().
 */
#pragma once
// Reads the incoming bytes of one socket connection in chunks of at most 768 bytes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "platform/Error.h"
#include "platform/Stream.h"

class KZMQTTCFSocketDecoder;

class KZMQTTCFSocketDecoderDelegate {
 public:
  virtual ~KZMQTTCFSocketDecoderDelegate() = default;
  // The bytes live in a temporary, so copy what must outlast the call. Chunks follow read sizes,
  // not message borders: 2000 bytes take at least three calls.
  virtual void decoderDidReceiveMessage(KZMQTTCFSocketDecoder&, const platform::Bytes&) = 0;
  virtual void decoderDidOpen(KZMQTTCFSocketDecoder&) = 0;
  // The error is empty when a read failed and set from the stream on an error event.
  virtual void decoderDidFailWithError(KZMQTTCFSocketDecoder&, const std::optional<platform::Error>&) = 0;
  virtual void decoderDidClose(KZMQTTCFSocketDecoder&) = 0;
};

class KZMQTTCFSocketDecoder : public platform::StreamDelegate {
 public:
  enum State : int64_t { NotOpen = 0, Open = 1, Failed = 2 };
  static constexpr size_t kReadChunk = 768;
  KZMQTTCFSocketDecoder();
  ~KZMQTTCFSocketDecoder() override;

  void open();
  void close();
  void streamHandleEvent(platform::Stream& stream, platform::StreamEvent event) override;

  int64_t state = NotOpen;
  std::optional<platform::Error> error;
  std::shared_ptr<platform::InputStream> stream;
  platform::RunLoop* runLoop;
  std::string runLoopMode;
  KZMQTTCFSocketDecoderDelegate* delegate = nullptr;
};
