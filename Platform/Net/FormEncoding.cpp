/*
 * Turns a JSON object into URL-encoded key=value pairs joined by "&". queryString starts one walk
 * for each top-level member; appendPairs recurses through objects and arrays, growing the
 * bracketed key, and appends a pair at each leaf. Leaves that are not strings become text through
 * parameterText before escaping.
 */
#include "platform/FormEncoding.h"
#include "platform/Format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {

std::string parameterText(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: return value.get<std::string>();
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "1" : "0";
    case nlohmann::json::value_t::number_integer: return std::to_string(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: return std::to_string(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float: {
      double d = value.get<double>();
      // Whole values print without a fraction, so 3.0 gives "3". The finite check and the 1e15
      // bound keep the cast to int64_t in range.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        return std::to_string(int64_t(d));
      }
      char buffer[32];
      // Seventeen significant digits identify a double exactly, so this is the fallback; 0.1
      // already leaves the loop at precision 1.
      std::snprintf(buffer, sizeof buffer, "%.17g", d);
      // Prefer the shortest text that reads back as the same number.
      for (int precision = 1; precision <= 17; ++precision) {
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, d);
        if (std::strtod(shorter, nullptr) == d) return shorter;
      }
      return buffer;
    }
    case nlohmann::json::value_t::null: return "";
    default: return jsonText(value);
  }
}

namespace {

void appendPairs(std::string& out, const std::string& key, const nlohmann::json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {  // nlohmann objects iterate sorted
      appendPairs(out, key + "[" + it.key() + "]", it.value());
    }
    return;
  }
  if (value.is_array()) {
    // {"a":{"b":[1,2]}} yields the key a[b][] twice, with 1 and then 2. An empty array or object
    // adds no pair.
    for (const auto& item : value) appendPairs(out, key + "[]", item);
    return;
  }
  if (!out.empty()) out.push_back('&');
  appendPercentEscaped(out, key);
  out.push_back('=');
  if (value.is_string())
    appendPercentEscaped(out, value.get_ref<const std::string&>());  // no copy of the text
  else
    appendPercentEscaped(out, parameterText(value));
}

}  // namespace

std::string queryString(const nlohmann::json& parameters) {
  std::string out;
  if (!parameters.is_object()) return out;
  for (auto it = parameters.begin(); it != parameters.end(); ++it) appendPairs(out, it.key(), it.value());
  return out;
}

}  // namespace platform
