/*
 * Masks secret values in JSON and in URL or form text before they are logged. Both paths ask
 * isSecretName() about the key and keep the key itself, so a line still shows which field was
 * present.
 */
#include "KZLogRedaction.h"

#include <algorithm>
#include <array>

#include "platform/AsciiText.h"

namespace KZLogRedaction {

bool isSecretName(std::string_view name) {
  // Entries must be lower case, because the name is lowercased before an exact comparison.
  static const std::array<std::string_view, 14> kNames = {"kz-token", "token",  "kz-sign",   "sign",     "checkcode",
                                                          "password", "pwd",    "wifipwd",   "wifi_pwd", "wifipassword",
                                                          "secret",   "appkey", "clientkey", "signature"};
  const std::string key = platform::asciiLowercase(name);
  return std::find(kNames.begin(), kNames.end(), key) != kNames.end();
}

nlohmann::json redacted(nlohmann::json value) {
  if (value.is_object()) {
    // A secret member is replaced whole, even when it holds an object or array.
    for (auto& [key, item] : value.items()) item = isSecretName(key) ? nlohmann::json(kMask) : redacted(item);
  } else if (value.is_array()) {
    for (auto& item : value) item = redacted(item);
  }
  return value;
}

std::string redactedPairs(const std::string& pairs) {
  std::string out;
  out.reserve(pairs.size());
  size_t start = 0;
  // "/login?token=ab&x=1" splits into "/login", "token=ab" and "x=1" and becomes
  // "/login?token=***&x=1".
  while (start <= pairs.size()) {
    size_t end = pairs.find_first_of("&?", start);
    if (end == std::string::npos) end = pairs.size();
    std::string_view pair(pairs.data() + start, end - start);
    size_t equals = pair.find('=');
    if (equals != std::string_view::npos && isSecretName(pair.substr(0, equals))) {
      out.append(pair.substr(0, equals + 1)).append(kMask);
    } else {
      out.append(pair);
    }
    if (end == pairs.size()) break;
    out.push_back(pairs[end]);
    start = end + 1;
  }
  return out;
}

}  // namespace KZLogRedaction
