#pragma once
// Buffers and writes the outgoing bytes of one socket connection.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "platform/Error.h"
#include "platform/Stream.h"

class KZMQTTCFSocketEncoder;

class KZMQTTCFSocketEncoderDelegate {
 public:
  virtual ~KZMQTTCFSocketEncoderDelegate() = default;
  virtual void encoderDidOpen(KZMQTTCFSocketEncoder&) = 0;
  virtual void encoderDidFailWithError(KZMQTTCFSocketEncoder&, const std::optional<platform::Error>&) = 0;
  virtual void encoderDidClose(KZMQTTCFSocketEncoder&) = 0;
};

class KZMQTTCFSocketEncoder : public platform::StreamDelegate {
 public:
  enum State : int64_t { NotReady = 0, Ready = 1, Failed = 2 };
  KZMQTTCFSocketEncoder();
  ~KZMQTTCFSocketEncoder() override;

  void open();
  void close();
  // True when the bytes were written or buffered for the next room to write.
  bool send(const platform::Bytes* data);
  // Bytes given to send() that have not reached the socket yet.
  size_t unsentBytes();
  void streamHandleEvent(platform::Stream& stream, platform::StreamEvent event) override;

  int64_t state = NotReady;
  std::optional<platform::Error> error;
  std::shared_ptr<platform::OutputStream> stream;
  platform::RunLoop* runLoop;
  std::string runLoopMode;
  KZMQTTCFSocketEncoderDelegate* delegate = nullptr;
  platform::Bytes buffer;

 protected:
  std::mutex mutex_;
  size_t bufferStart_ = 0;  // bytes at the front of buffer already written
};
