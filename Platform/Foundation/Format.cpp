/*
 * Expands printf-style format strings, %@ included, over a vector of typed arguments. formatArgs
 * scans the format, parses each specifier into a Spec and hands it with the next argument to
 * convert. That either rebuilds a small specifier for snprintf, with a length fixed by the type it
 * passes, or pads the text itself. An argument that does not suit its conversion is written
 * through FormatArg::describe.
 */
#include "platform/Format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace platform {

// With replace, invalid UTF-8 inside a string is written as U+FFFD; the default strict handler
// would throw from dump.
std::string jsonText(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// How %@ writes a JSON value.
std::string describeJson(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "(null)";
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  return jsonText(value);
}

struct Spec {
  std::string flags;
  std::string width;
  std::string precision;  // with the leading '.', or empty
  // Gathered only to get past it: convert widens integers to 64 bits and writes its own "ll".
  std::string length;
  char conversion = 0;
};

// spec must hold exactly one conversion, and it must match the type of value.
std::string printfOne(const std::string& spec, auto value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return {};
  // n leaves out the terminator, so 127 characters still fit in small; 128 need 129 bytes and take
  // the second pass.
  if (size_t(n) < sizeof small) return std::string(small, size_t(n));
  std::string big(size_t(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  big.resize(size_t(n));
  return big;
}

std::optional<int64_t> asInteger(const FormatArg::Value& v) {
  if (auto p = std::get_if<int64_t>(&v)) return *p;
  // A value above INT64_MAX turns negative here, and the unsigned cast in convert gives the same
  // bits back: 18446744073709551615 passes as -1 and still prints in full under %u.
  if (auto p = std::get_if<uint64_t>(&v)) return int64_t(*p);
  if (auto p = std::get_if<double>(&v)) return int64_t(*p);
  if (auto p = std::get_if<nlohmann::json>(&v)) {
    if (p->is_number_integer()) return p->get<int64_t>();
    if (p->is_number_unsigned()) return int64_t(p->get<uint64_t>());
    if (p->is_number_float()) return int64_t(p->get<double>());
    if (p->is_boolean()) return p->get<bool>() ? 1 : 0;
  }
  return std::nullopt;
}

std::optional<double> asDouble(const FormatArg::Value& v) {
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<int64_t>(&v)) return double(*p);
  if (auto p = std::get_if<uint64_t>(&v)) return double(*p);
  // A JSON boolean is not a number here, so true under %f is written as 1, not 1.000000.
  if (auto p = std::get_if<nlohmann::json>(&v); p && p->is_number()) return p->get<double>();
  return std::nullopt;
}

// Width counts bytes and the fill is spaces even with the 0 flag: abc at width 5 gets two spaces
// in front, or behind with '-'.
std::string pad(const std::string& text, const Spec& spec) {
  if (spec.width.empty()) return text;
  // formatArgs lets in four digits at most, so stoul has digits to read and cannot overflow.
  size_t width = size_t(std::stoul(spec.width));
  if (text.size() >= width) return text;
  bool left = spec.flags.find('-') != std::string::npos;
  return left ? text + std::string(width - text.size(), ' ') : std::string(width - text.size(), ' ') + text;
}

std::string convert(const Spec& spec, const FormatArg* arg) {
  if (!arg) return pad("(null)", spec);
  const auto& v = arg->value();
  std::string base = "%" + spec.flags + spec.width + spec.precision;
  switch (spec.conversion) {
    case 'd':
    case 'i':
      if (auto n = asInteger(v)) return printfOne(base + "lld", static_cast<long long>(*n));
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (auto n = asInteger(v)) return printfOne(base + "ll" + spec.conversion, static_cast<unsigned long long>(*n));
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      if (auto d = asDouble(v)) return printfOne(base + spec.conversion, *d);
      break;
    case 'c':
      if (auto n = asInteger(v)) return pad(std::string(1, char(*n)), spec);
      break;
    case 'p':
      if (auto p = std::get_if<const void*>(&v)) return printfOne(base + "p", *p);
      break;
    case 's':
      if (auto s = std::get_if<std::string>(&v)) {
        std::string text = *s;
        // A '.' without digits sets no limit. With digits the cut counts bytes: %.3s of abcdef
        // gives abc.
        if (!spec.precision.empty() && spec.precision.size() > 1) {
          size_t max = size_t(std::stoul(spec.precision.substr(1)));
          if (text.size() > max) text.resize(max);
        }
        return pad(text, spec);
      }
      break;
    case '@': return pad(arg->describe(), spec);
    default: break;
  }
  // Mismatched argument: written as %@ would write it, never reinterpreted.
  return pad(arg->describe(), spec);
}

}  // namespace

std::string FormatArg::describe() const {
  struct Visitor {
    std::string operator()(std::monostate) const { return "(null)"; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(uint64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      // Like the platform's number description: shortest text that reads back the same.
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", v);
      // 0.1 reads back equal at precision 1, while 1.0/3 needs 16 digits. NaN equals nothing, so
      // it runs all the rounds and keeps the last text.
      for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
      }
      return buf;
    }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const nlohmann::json& v) const { return describeJson(v); }
    std::string operator()(const void* v) const {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", v);
      return buf;
    }
  };
  return std::visit(Visitor{}, value_);
}

std::string formatArgs(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= format.size()) {  // a lone trailing '%' is written as it stands
      out.push_back('%');
      break;
    }
    if (format[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    Spec spec;
    size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0'").find(format[j]) != std::string_view::npos)
      spec.flags.push_back(format[j++]);
    // The grouping quote never reaches snprintf, so %'d prints as %d does.
    spec.flags.erase(std::remove(spec.flags.begin(), spec.flags.end(), '\''), spec.flags.end());
    // A fifth digit is left for the conversion test below, which fails, so %12345d comes out as
    // plain text.
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && spec.width.size() < 4)
      spec.width.push_back(format[j++]);
    if (j < format.size() && format[j] == '.') {
      spec.precision.push_back(format[j++]);
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) && spec.precision.size() < 4)
        spec.precision.push_back(format[j++]);
    }
    while (j < format.size() && std::string_view("hlqLjzt").find(format[j]) != std::string_view::npos)
      spec.length.push_back(format[j++]);
    if (j >= format.size() || std::string_view("diuxXofFeEgGcsp@").find(format[j]) == std::string_view::npos) {
      // Not a conversion we know: keep the text as it stands.
      out.append(format.substr(i, j - i));
      // j is the first character not taken, and the loop's ++i lands on it: %5y comes out
      // unchanged and uses up no argument.
      i = j - 1;
      continue;
    }
    spec.conversion = format[j];
    // Past the last argument convert gets null and writes (null), padded to the width.
    out += convert(spec, next < args.size() ? &args[next] : nullptr);
    ++next;
    i = j;
  }
  return out;
}

}  // namespace platform
