/*
 * Holds the process-wide request configuration and converts it to and from JSON. A mutex guards
 * the fields, so a reader sees the timestamp and the clock difference derived from it as a
 * matching pair. Copying goes through JSON and the setters, which works out that difference
 * afresh.
 */
#include "KZConfig_Private.h"

#include <cctype>
#include <limits>

#include "platform/Clock.h"

KZConfig_Private& KZConfig_Private::sharedConfig() {
  static KZConfig_Private* config = new KZConfig_Private();  // kept for the process
  return *config;
}

// Skips leading spaces, takes one optional sign and stops at the first non-digit: " -12ab" gives
// -12. Missing text or text without digits gives 0, and numbers out of range are clamped to the
// nearest limit.
int64_t KZConfig_Private::leadingInteger(const Text& text) {
  if (!text) return 0;
  const std::string& s = *text;
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Accumulate as a negative number so that the most negative value fits.
  int64_t value = 0;
  bool saturated = false;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    int digit = s[i] - '0';
    if (saturated) continue;
    // Tests before multiplying, as signed overflow is undefined. With value at
    // -922337203685477580, a digit 8 lands exactly on the minimum, while a 9 saturates.
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
      saturated = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (saturated) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  // The minimum has no positive counterpart, so 9223372036854775808 without a minus becomes the
  // maximum.
  if (!negative) return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value;
  return value;
}

void KZConfig_Private::setTimestamp(Text v) {
  // Whole seconds of the server time: integer division truncates toward zero (5999 ms gives 5).
  int64_t serverSeconds = leadingInteger(v) / 1000;
  double now = platform::Clock::current().now();
  std::lock_guard lock(mutex_);
  fields_.timestamp = std::move(v);
  // Local clock minus server time: a clock at 7.5 and a timestamp of "5000" give 2.5. A missing
  // timestamp counts as 0, leaving the whole clock reading.
  fields_.timeDifference = now - double(serverSeconds);
}

double KZConfig_Private::timeDifference() const {
  std::lock_guard lock(mutex_);
  return fields_.timeDifference;
}

nlohmann::json KZConfig_Private::toJSON() const {
  std::lock_guard lock(mutex_);
  nlohmann::json object = nlohmann::json::object();
  auto put = [&](const char* name, const Text& value) {
    // Unset fields are left out, so fromJSON reads them back as unset, not as empty strings.
    if (value) object[name] = *value;
  };
  put("appId", fields_.appId);
  put("appKey", fields_.appKey);
  put("clientId", fields_.clientId);
  put("clientKey", fields_.clientKey);
  put("token", fields_.token);
  put("timestamp", fields_.timestamp);
  put("liveServerUrl", fields_.liveServerUrl);
  put("uid", fields_.uid);
  object["timeDifference"] = fields_.timeDifference;
  return object;
}

std::unique_ptr<KZConfig_Private> KZConfig_Private::fromJSON(const nlohmann::json& object) {
  auto record = std::make_unique<KZConfig_Private>();
  if (!object.is_object()) return record;
  auto text = [&](const char* name) -> Text {
    auto it = object.find(name);
    // A value of another type counts as missing, because get<std::string>() would throw on it.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  record->setAppId(text("appId"));
  record->setAppKey(text("appKey"));
  record->setClientId(text("clientId"));
  record->setClientKey(text("clientKey"));
  record->setToken(text("token"));
  // Skipped when the key is absent, since even an empty timestamp would overwrite timeDifference.
  if (object.contains("timestamp")) record->setTimestamp(text("timestamp"));
  record->setLiveServerUrl(text("liveServerUrl"));
  record->setUid(text("uid"));
  return record;
}

std::unique_ptr<KZConfig_Private> KZConfig_Private::copy() const { return fromJSON(toJSON()); }
