/*
 * Checks a raw payload's size, parses it and reduces its two ids to plain text, so routing can
 * compare them as strings.
 */
#include "BrokerMessage.h"

#include <nlohmann/json.hpp>

#include "platform/JsonLimits.h"

namespace kzbroker {

namespace {
// An integer id becomes its decimal text, so 1001 and "1001" give the same id; a fraction such as
// 1.5 gives "".
std::string idText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  return "";
}
}  // namespace

std::optional<MessageIds> readMessageIds(const void* payload, size_t length) {
  if (!payload || length == 0 || length > kMaxPayload) return std::nullopt;
  const auto* bytes = static_cast<const char*>(payload);
  const nlohmann::json message = platform::parseJsonBounded(std::string_view(bytes, length));
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  MessageIds ids;
  if (auto it = message.find("receiveId"); it != message.end()) ids.receiveId = idText(*it);
  if (auto it = message.find("senderId"); it != message.end()) ids.senderId = idText(*it);
  return ids;
}

}  // namespace kzbroker
