#include "platform/FormEncoding.h"
#include "platform/Format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {

std::string percentEscape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string percentUnescape(const std::string& text, bool plusAsSpace) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int hi = nibble(text[i + 1]), lo = nibble(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plusAsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

std::string parameterText(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: return value.get<std::string>();
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "1" : "0";
    case nlohmann::json::value_t::number_integer: return std::to_string(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: return std::to_string(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float: {
      double d = value.get<double>();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        return std::to_string(int64_t(d));
      }
      char buffer[32];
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
    for (const auto& item : value) appendPairs(out, key + "[]", item);
    return;
  }
  if (!out.empty()) out.push_back('&');
  out += percentEscape(key);
  out.push_back('=');
  out += percentEscape(parameterText(value));
}

}  // namespace

std::string queryString(const nlohmann::json& parameters) {
  std::string out;
  if (!parameters.is_object()) return out;
  for (auto it = parameters.begin(); it != parameters.end(); ++it) appendPairs(out, it.key(), it.value());
  return out;
}

}  // namespace platform
