#pragma once
// What the broker reads of a published message to route it: the JSON object's "receiveId" and
// "senderId" (text or integer ids). Anything that is not a JSON object is refused.
#include <cstddef>
#include <optional>
#include <string>

namespace kzbroker {

struct MessageIds {
  std::string receiveId;                // "" when absent or not an id
  std::optional<std::string> senderId;  // none when absent; "" when present but not an id
};

// Payloads larger than this are refused unread: commands and reports are small.
constexpr size_t kMaxPayload = 256 * 1024;

std::optional<MessageIds> readMessageIds(const void* payload, size_t length);

}  // namespace kzbroker
