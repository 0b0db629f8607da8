// The vendor broker's reading of published payloads: any bytes, never a crash.
#include <cstddef>
#include <cstdint>

#include "BrokerMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto ids = kzbroker::readMessageIds(data, size)) {
    volatile size_t sink = ids->receiveId.size() + (ids->senderId ? ids->senderId->size() : 0);
    (void)sink;
  }
  return 0;
}
