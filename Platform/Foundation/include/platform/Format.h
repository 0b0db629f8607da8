#pragma once
// printf-style formatting of the system's own format texts, type-safe.
// Understands %@ (any value), %d %i %u %ld %lu %lld %llu %x %X %s %f %.Nf %.f %e %g %c %p and %%,
// with flags, width and precision. An argument that does not fit its conversion is written
// as %@ would write it; a missing argument is written as "(null)". Outside text must never be the
// format: pass it as an argument of "%@".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class FormatArg {
 public:
  using Value = std::variant<std::monostate, int64_t, uint64_t, double, std::string, nlohmann::json, const void*>;

  FormatArg() = default;
  FormatArg(bool v) : value_(int64_t(v ? 1 : 0)) {}
  FormatArg(char v) : value_(int64_t(v)) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool> &&
                                             !std::is_same_v<T, char>,
                                         int> = 0>
  FormatArg(T v) : value_(int64_t(v)) {}
  template <typename T,
            std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T v) : value_(uint64_t(v)) {}
  FormatArg(float v) : value_(double(v)) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(const char* v) : value_(v ? Value(std::string(v)) : Value(std::monostate{})) {}
  FormatArg(std::string v) : value_(std::move(v)) {}
  FormatArg(std::string_view v) : value_(std::string(v)) {}
  FormatArg(const std::optional<std::string>& v) : value_(v ? Value(*v) : Value(std::monostate{})) {}
  FormatArg(nlohmann::json v) : value_(std::move(v)) {}
  FormatArg(const void* v) : value_(v) {}
  FormatArg(std::nullptr_t) {}

  const Value& value() const { return value_; }
  // How %@ writes the value: text as is, numbers as numbers, JSON compact, absent as "(null)".
  std::string describe() const;

 private:
  Value value_;
};

std::string formatArgs(std::string_view format, const std::vector<FormatArg>& args);

// JSON text of a value that may hold outside text: invalid UTF-8 is written as U+FFFD instead
// of throwing (nlohmann::json::dump throws on it). Compact unless an indent is given.
std::string jsonText(const nlohmann::json& value, int indent = -1);

template <typename... Args>
std::string format(std::string_view fmt, Args&&... args) {
  return formatArgs(fmt, std::vector<FormatArg>{FormatArg(std::forward<Args>(args))...});
}

}  // namespace platform

KZ_API_END
