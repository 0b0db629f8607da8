// Cloud reply bodies come from outside: read them as the orchestrator does (JSON, then a
// property list), then check the envelope. Any input must end in a value or an error.
#include <cstdint>

#include "KZExceptionManager.h"
#include "KZNetwork.h"
#include "platform/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Bytes body(data, data + size);
  std::optional<platform::Error> error;
  auto reply = KZNetwork::parserJsonWithData(body, &error);
  if (error) {
    if (auto dict = KZNetwork::parseXMLWithData(body)) {
      reply = std::move(dict);
      error.reset();
    }
  }
  if (!reply) return 0;
  if (!reply->is_object()) reply = nlohmann::json{{"baseData", *reply}};
  (void)KZExceptionManager::sharedExceptionManager().handleErrorWithResultData(*reply);
  // Replies are logged and cached as text: that must not throw either.
  (void)platform::jsonText(*reply);
  (void)platform::format("%@", *reply);
  return 0;
}
