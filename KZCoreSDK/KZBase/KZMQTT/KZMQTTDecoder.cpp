/*
 * Cuts the bytes of queued input streams into whole MQTT frames and hands each frame to the
 * delegate. Only the front stream is scheduled and opened; when it ends or reports an error,
 * removeHead starts the next one. Each event drives a state machine through first byte, length
 * digits and body, and its progress is kept in members, so a frame may be spread over many events.
 * open() arms the machine, and after a failure no more bytes are read until the state is set anew.
 */
#include "KZMQTTDecoder.h"

#include <algorithm>

#include "KZMQTTSessionErrors.h"
#include "platform/RunLoop.h"

using platform::Bytes;
using platform::InputStream;
using platform::Stream;

KZMQTTDecoder::KZMQTTDecoder() : runLoop(&platform::RunLoop::current()), runLoopMode(platform::kCommonRunLoopModes) {}

// Streams hold a plain pointer to this decoder as their delegate, so close() must clear it before
// the object goes.
KZMQTTDecoder::~KZMQTTDecoder() { close(); }

void KZMQTTDecoder::open() { state = WaitingForFirstByte; }

void KZMQTTDecoder::decodeMessage(Bytes data) { openStream(InputStream::withData(std::move(data))); }

void KZMQTTDecoder::openStream(const std::shared_ptr<InputStream>& stream) {
  streams.push_back(stream);
  stream->setDelegate(this);
  // A stream added behind another is only queued; removeHead opens it when its turn comes.
  if (streams.size() == 1) {
    stream->scheduleInRunLoop(*runLoop, runLoopMode);
    stream->open();
  }
}

void KZMQTTDecoder::close() {
  for (auto& stream : streams) {
    stream->close();
    stream->removeFromRunLoop(*runLoop, runLoopMode);
    stream->setDelegate(nullptr);
  }
  streams.clear();
}

// The delegate is cleared first so that closing cannot call back into the decoder. The erase may
// drop the last reference to the stream, so it is not touched after that.
void KZMQTTDecoder::removeHead(Stream& stream) {
  stream.setDelegate(nullptr);
  stream.close();
  auto it = std::find_if(streams.begin(), streams.end(), [&](auto& s) { return s.get() == &stream; });
  if (it != streams.end()) streams.erase(it);
  if (!streams.empty()) {
    streams.front()->scheduleInRunLoop(*runLoop, runLoopMode);
    streams.front()->open();
  }
}

// Leaves the stream in the queue, unlike the error event below; the Failed state makes later byte
// events do nothing.
void KZMQTTDecoder::fail(Stream&, int32_t event, const std::optional<platform::Error>& error) {
  state = Failed;
  if (auto d = delegate.lock()) d->decoderHandleEvent(*this, event, error);
}

void KZMQTTDecoder::streamHandleEvent(Stream& stream, platform::StreamEvent event) {
  auto keep = shared_from_this();  // a delegate may drop the decoder from inside a report
  auto& input = static_cast<InputStream&>(stream);
  if (event & platform::StreamEventHasBytesAvailable) {
    if (state == WaitingForFirstByte) {
      uint8_t byte;
      int64_t n = input.read(&byte, 1);
      if (n == 1) {
        length = 0;
        lengthMultiplier = 1;
        state = ReadingLength;
        dataBuffer.clear();
        dataBuffer.push_back(byte);
        // offset counts header bytes, so the full frame size is offset + length once the length is
        // known.
        offset = 1;
      } else if (n < 0) {
        return fail(stream, KZMQTTDecoderEventConnectionError, stream.streamError());
      }
    }
    while (state == ReadingLength) {
      uint8_t byte;
      int64_t n = input.read(&byte, 1);
      if (n == 0) break;
      if (n < 0) return fail(stream, KZMQTTDecoderEventConnectionError, stream.streamError());
      dataBuffer.push_back(byte);
      offset += 1;
      // Each digit carries seven bits, lowest first: 0xC1 0x02 gives 65 + 2 * 128 = 321.
      length += (byte & 127) * lengthMultiplier;
      if (byte & 0x80) {
        // A fifth length byte is no MQTT; without this bound a peer could make us buffer gigabytes.
        if (offset > 4) {
          return fail(stream, KZMQTTDecoderEventProtocolError,
                      KZMQTTSessionError(KZMQTTErrorIllegalMessage, "MQTT illegal message received"));
        }
        lengthMultiplier *= 128;
      } else {
        if (length > kMaxRemainingLength)
          return fail(stream, KZMQTTDecoderEventProtocolError,
                      KZMQTTSessionError(KZMQTTErrorIllegalMessage, "MQTT illegal message received"));
        state = ReadingBody;
        // Reserve what the frame announces, but let an announced giant grow only as bytes come.
        dataBuffer.reserve(std::min<size_t>(size_t(offset) + length, 1 << 20));
      }
    }
    if (state == ReadingBody) {
      if (length != 0) {
        // Never asks for more than this frame lacks, so the next frame's bytes stay in the stream.
        // With offset 2, length 10 and 5 bytes buffered, want is 7.
        size_t want = std::min<size_t>(kReadChunk, size_t(length) + size_t(offset) - dataBuffer.size());
        int64_t n = input.read(chunk_, want);
        if (n < 0) return fail(stream, KZMQTTDecoderEventConnectionError, stream.streamError());
        dataBuffer.insert(dataBuffer.end(), chunk_, chunk_ + n);
      }
      if (dataBuffer.size() == size_t(offset) + length) {
        // The buffer and state are reset before the delegate runs, so a call back into the decoder
        // finds it ready for a new frame.
        Bytes frame = std::move(dataBuffer);
        dataBuffer = Bytes();
        state = WaitingForFirstByte;
        if (auto d = delegate.lock()) d->decoderDidReceiveMessage(*this, frame);
      }
    }
  }
  if (event & platform::StreamEventEndEncountered) {
    removeHead(stream);
  }
  if (event & platform::StreamEventErrorOccurred) {
    state = Failed;
    // Fetched before removeHead, which may release the stream.
    auto error = stream.streamError();
    removeHead(stream);
    if (auto d = delegate.lock()) d->decoderHandleEvent(*this, KZMQTTDecoderEventConnectionError, error);
  }
}
