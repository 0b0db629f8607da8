// A byte stream cut into chunks at positions the input chooses, through the frame decoder
// and every frame through the packet parser.
#include "KZMQTTDecoder.h"
#include "KZMQTTMessage.h"
#include "platform/RunLoop.h"

namespace {
struct Sink : KZMQTTDecoderDelegate {
  void decoderDidReceiveMessage(KZMQTTDecoder&, const platform::Bytes& frame) override {
    KZMQTTMessage::messageFromData(frame);
  }
  void decoderHandleEvent(KZMQTTDecoder&, int32_t, const std::optional<platform::Error>&) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto decoder = std::make_shared<KZMQTTDecoder>();
  auto sink = std::make_shared<Sink>();
  decoder->delegate = sink;
  decoder->open();
  // The first byte sets the chunk size.
  size_t chunk = size_t(data[0] % 64) + 1;
  for (size_t pos = 1; pos < size; pos += chunk)
    decoder->decodeMessage(platform::Bytes(data + pos, data + std::min(size, pos + chunk)));
  while (platform::RunLoop::current().runOnce(0)) {
  }
  decoder->close();
  return 0;
}
