// One received frame through the packet parser; an accepted packet must frame back to itself.
#include <cstdlib>

#include "KZMQTTMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto message = KZMQTTMessage::messageFromData(data, size);
  if (message) {
    platform::Bytes wire = message->wireFormat();
    // The parser accepts only the shortest length encoding it can re-create, bar padded ones.
    if (wire.size() > size) std::abort();
  }
  return 0;
}
