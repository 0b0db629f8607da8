/*
 * Reads loosely typed JSON fields as text, numbers, integers or objects. Each reader looks the key
 * up through field and gives nullopt when it is absent or its value does not convert. integer
 * falls back on number, which parses strings with readNumber.
 */
#include "platform/JsonMapping.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace platform::mapping {

namespace {

// The pointer leads into object, so it holds only while object lives unchanged.
const nlohmann::json* field(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<double> readNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // strtod accepts leading white space, hexadecimal and "inf"/"nan": none of them is a number
  // a cloud record means.
  const unsigned char first = static_cast<unsigned char>(text.front());
  if (!(std::isdigit(first) || first == '-' || first == '+' || first == '.')) return std::nullopt;
  // 0x10 and -inf pass the first-character test; their x and n stop them here.
  if (text.find_first_of("xXnN") != std::string::npos) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // end must reach the last byte, so "12kg" and "12 " are refused.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> text(const nlohmann::json& object, const char* key) {
  const auto* value = field(object, key);
  if (!value) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return std::string(value->get<bool>() ? "1" : "0");
  if (value->is_number()) return value->dump();
  return std::nullopt;
}

std::optional<double> number(const nlohmann::json& object, const char* key) {
  const auto* value = field(object, key);
  if (!value) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_string()) return readNumber(value->get<std::string>());
  return std::nullopt;
}

std::optional<int64_t> integer(const nlohmann::json& object, const char* key) {
  const auto* value = field(object, key);
  // Asked first because is_number_integer is true for unsigned values too, and a large one would
  // wrap to a negative.
  if (value && value->is_number_unsigned()) {
    const uint64_t u = value->get<uint64_t>();
    if (u > uint64_t(INT64_MAX)) return std::nullopt;
    return int64_t(u);
  }
  if (value && value->is_number_integer()) return value->get<int64_t>();
  auto n = number(object, key);
  // INT64_MAX rounds up to 2^63 as a double, so the limit sits a little lower to keep the cast in
  // range. "7.9" gives 7 and "-7.9" gives -7.
  if (!n || *n >= 9.2e18 || *n <= -9.2e18) return std::nullopt;
  return static_cast<int64_t>(std::trunc(*n));
}

std::optional<nlohmann::json> dictionary(const nlohmann::json& object, const char* key) {
  const auto* value = field(object, key);
  if (!value || !value->is_object()) return std::nullopt;
  return *value;
}

}  // namespace platform::mapping
