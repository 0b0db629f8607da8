// A cloud reply body through the orchestrator's readers: JSON (bounded nesting), then the
// property-list reader that a failed JSON read falls back to. An accepted reply is copied and
// printed as the success path does, which must never overflow the stack.
#include <cstdint>

#include "KZNetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Bytes body(data, data + size);
  std::optional<platform::Error> error;
  auto reply = KZNetwork::parserJsonWithData(body, &error);
  if (error) reply = KZNetwork::parseXMLWithData(body);
  if (reply) {
    nlohmann::json copy = *reply;
    volatile size_t sink = copy.dump().size();
    (void)sink;
  }
  return 0;
}
