/*
 * Sends bytes through an output stream that may take only part of them at a time. send() appends
 * to a buffer and writes what the stream accepts; the rest waits for the next space event, which
 * calls send() again without new data. The mutex guards the buffer and its written offset.
 */
#include "KZMQTTCFSocketEncoder.h"

#include "platform/RunLoop.h"

KZMQTTCFSocketEncoder::KZMQTTCFSocketEncoder()
    : runLoop(&platform::RunLoop::current()), runLoopMode(platform::kCommonRunLoopModes) {}

KZMQTTCFSocketEncoder::~KZMQTTCFSocketEncoder() { close(); }

void KZMQTTCFSocketEncoder::open() {
  if (!stream) return;
  stream->setDelegate(this);
  stream->scheduleInRunLoop(*runLoop, runLoopMode);
  stream->open();
}

void KZMQTTCFSocketEncoder::close() {
  if (!stream) return;
  stream->close();
  stream->removeFromRunLoop(*runLoop, runLoopMode);
  stream->setDelegate(nullptr);
}

void KZMQTTCFSocketEncoder::streamHandleEvent(platform::Stream& s, platform::StreamEvent event) {
  if (event & platform::StreamEventHasSpaceAvailable) {
    // The first room to write is what counts as open, since send() refuses data until the state is
    // Ready.
    if (state == NotReady) {
      state = Ready;
      if (delegate) delegate->encoderDidOpen(*this);
    }
    bool pending;
    {
      // The lock ends with this block because send() takes the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      pending = buffer.size() > bufferStart_;
    }
    if (state == Ready && pending) send(nullptr);
  }
  if (event & platform::StreamEventEndEncountered) {
    state = NotReady;
    error.reset();
    if (delegate) delegate->encoderDidClose(*this);
  }
  if (event & platform::StreamEventErrorOccurred) {
    state = Failed;
    error = s.streamError();
    if (delegate) delegate->encoderDidFailWithError(*this, error);
  }
}

size_t KZMQTTCFSocketEncoder::unsentBytes() {
  std::lock_guard lock(mutex_);
  return buffer.size() - bufferStart_;
}

// A null pointer means no new data: just write what is waiting. New bytes go behind the unsent
// ones, which keeps their order.
bool KZMQTTCFSocketEncoder::send(const platform::Bytes* data) {
  std::lock_guard lock(mutex_);
  if (state != Ready || !stream) return false;
  if (data) buffer.insert(buffer.end(), data->begin(), data->end());
  if (buffer.size() == bufferStart_) return true;
  int64_t n = stream->write(buffer.data() + bufferStart_, buffer.size() - bufferStart_);
  if (n < 0) {
    state = Failed;
    error = stream->streamError();
    return false;
  }
  bufferStart_ += size_t(n);
  // Compact only when everything went or the written head dominates, so a slow peer does
  // not cost a move of the whole buffer per write.
  if (bufferStart_ == buffer.size()) {
    buffer.clear();
    bufferStart_ = 0;
  } else if (bufferStart_ > buffer.size() / 2) {
    // With 10 bytes buffered and 4 written, nothing moves, as 4 is not above 5; after 2 more, 6
    // is, and the last 4 bytes move to the front.
    buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(bufferStart_));
    bufferStart_ = 0;
  }
  return true;
}
