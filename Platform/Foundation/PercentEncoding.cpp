#include "platform/PercentEncoding.h"

#include <array>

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
  // Which bytes stand as they are: letters, digits and the ASCII marks in keep. The table for
  // the usual marks is made once; another set costs a table of its own.
  using Table = std::array<bool, 256>;
  auto tableFor = [](std::string_view marks) {
    Table table{};
    for (int c = 0; c < 256; ++c)
      table[size_t(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    for (const char mark : marks)
      if (static_cast<unsigned char>(mark) < 0x80) table[static_cast<unsigned char>(mark)] = true;
    return table;
  };
  static const Table unreserved = tableFor(kUnreservedMarks);
  Table own;
  const Table* stands = &unreserved;
  if (keep != kUnreservedMarks) stands = &(own = tableFor(keep));
  out.reserve(out.size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    // A run that stands as it is goes in at once.
    size_t run = i;
    while (run < text.size() && (*stands)[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text.data() + i, run - i);
    if (run == text.size()) break;
    const auto c = static_cast<unsigned char>(text[run]);
    const char escape[3] = {'%', kDigits[c >> 4], kDigits[c & 15]};
    out.append(escape, 3);
    i = run + 1;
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
