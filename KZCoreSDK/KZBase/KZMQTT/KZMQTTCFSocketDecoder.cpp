/*
 * Passes the bytes of an input stream to a delegate, driven by run loop events. open() attaches
 * the decoder to its stream and run loop; from then on streamHandleEvent() keeps the state and
 * makes the delegate calls until close() detaches it. One event can carry several flags, which are
 * handled in order, so bytes that come with the end of the stream are read before the close is
 * reported.
 */
#include "KZMQTTCFSocketDecoder.h"

#include "platform/RunLoop.h"

KZMQTTCFSocketDecoder::KZMQTTCFSocketDecoder()
    : runLoop(&platform::RunLoop::current()), runLoopMode(platform::kCommonRunLoopModes) {}

KZMQTTCFSocketDecoder::~KZMQTTCFSocketDecoder() { close(); }

void KZMQTTCFSocketDecoder::open() {
  if (state != NotOpen || !stream) return;
  stream->setDelegate(this);
  stream->scheduleInRunLoop(*runLoop, runLoopMode);
  stream->open();
}

void KZMQTTCFSocketDecoder::close() {
  if (!stream) return;
  stream->close();
  stream->removeFromRunLoop(*runLoop, runLoopMode);
  stream->setDelegate(nullptr);
}

void KZMQTTCFSocketDecoder::streamHandleEvent(platform::Stream& s, platform::StreamEvent event) {
  if (event & platform::StreamEventOpenCompleted) {
    state = Open;
    if (delegate) delegate->decoderDidOpen(*this);
  }
  if (event & platform::StreamEventHasBytesAvailable) {
    // Bytes may be signalled before the open event; they count as open, but decoderDidOpen is not
    // called here.
    if (state == NotOpen) state = Open;
    if (state == Open) {
      uint8_t chunk[kReadChunk];
      int64_t n = stream->read(chunk, sizeof chunk);
      if (n < 0) {
        state = Failed;
        if (delegate) delegate->decoderDidFailWithError(*this, std::nullopt);
      } else if (n > 0 && delegate) {
        // An empty read (nothing ready yet, or the end about to be reported) is not handed on.
        delegate->decoderDidReceiveMessage(*this, platform::Bytes(chunk, chunk + n));
      }
    }
  }
  if (event & platform::StreamEventEndEncountered) {
    state = NotOpen;
    error.reset();
    if (delegate) delegate->decoderDidClose(*this);
  }
  if (event & platform::StreamEventErrorOccurred) {
    state = Failed;
    error = s.streamError();
    if (delegate) delegate->decoderDidFailWithError(*this, error);
  }
}
