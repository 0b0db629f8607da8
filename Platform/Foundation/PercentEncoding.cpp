#include "platform/PercentEncoding.h"

namespace platform {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False at the first malformed escape when strict; otherwise such an escape is copied as it is.
bool decode(std::string_view text, bool plusAsSpace, bool strict, std::string& out) {
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      const int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
      if (strict) return false;
    }
    out.push_back(plusAsSpace && c == '+' ? ' ' : c);
  }
  return true;
}

}  // namespace

std::string percentEscape(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size() * 3);
  appendPercentEscaped(out, text, keep);
  return out;
}

void appendPercentEscaped(std::string& out, std::string_view text, std::string_view keep) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        (c < 0x80 && keep.find(ch) != std::string_view::npos)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
  }
}

std::string percentUnescape(std::string_view text, bool plusAsSpace) {
  std::string out;
  decode(text, plusAsSpace, false, out);
  return out;
}

std::optional<std::string> strictPercentUnescape(std::string_view text) {
  std::string out;
  if (!decode(text, false, true, out)) return std::nullopt;
  return out;
}

}  // namespace platform
