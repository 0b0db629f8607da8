// Decoding a stream of 1 KiB PUBLISH frames fed in 768-byte and 64 KiB reads, and encoding PUBLISH.
#include <benchmark/benchmark.h>

#include "KZMQTTDecoder.h"
#include "KZMQTTMessage.h"
#include "platform/RunLoop.h"

namespace {

// Times both directions of the MQTT codec. For decoding, a stream of identical frames is cut into
// reads of a fixed size and fed to a decoder, which passes frames to a delegate that parses and
// counts them. For encoding, one message is built and serialised in each iteration.
struct Counter : KZMQTTDecoderDelegate {
  size_t frames = 0;
  void decoderDidReceiveMessage(KZMQTTDecoder&, const platform::Bytes& frame) override {
    // Parsing is part of the timed work, and a frame that yields no message is not counted.
    frames += KZMQTTMessage::messageFromData(frame) ? 1 : 0;
  }
  void decoderHandleEvent(KZMQTTDecoder&, int32_t, const std::optional<platform::Error>&) override {}
};

void BM_DecodePublishStream(benchmark::State& state) {
  const size_t readSize = size_t(state.range(0));
  platform::Bytes stream;
  auto frame = KZMQTTMessage::publishMessage(platform::Bytes(1024, 0x42), "kz/bench", 1, 7, false, false)->wireFormat();
  while (stream.size() < (4u << 20)) stream.insert(stream.end(), frame.begin(), frame.end());
  auto& loop = platform::RunLoop::current();
  for (auto _ : state) {
    // A new decoder and counter for each pass, so no leftover bytes or counts carry over.
    auto decoder = std::make_shared<KZMQTTDecoder>();
    auto counter = std::make_shared<Counter>();
    decoder->delegate = counter;
    decoder->open();
    // A 768-byte read is smaller than a frame, so frames must be joined across reads; a 64 KiB
    // read holds many. The last read is cut at the stream's end.
    for (size_t pos = 0; pos < stream.size(); pos += readSize)
      decoder->decodeMessage(platform::Bytes(stream.begin() + ptrdiff_t(pos),
                                             stream.begin() + ptrdiff_t(std::min(stream.size(), pos + readSize))));
    // Drains this thread's run loop before the count is read, so work queued on it falls within
    // the iteration.
    while (loop.runOnce(0)) {
    }
    benchmark::DoNotOptimize(counter->frames);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_DecodePublishStream)->Arg(768)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

void BM_EncodePublish(benchmark::State& state) {
  platform::Bytes payload(1024, 0x42);
  for (auto _ : state) {
    auto wire = KZMQTTMessage::publishMessage(payload, "kz/bench", 1, 7, false, false)->wireFormat();
    benchmark::DoNotOptimize(wire.data());
  }
  // Counts payload bytes only, whereas the decoding figure counts whole frames with their headers.
  state.SetBytesProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_EncodePublish);

}  // namespace

BENCHMARK_MAIN();
