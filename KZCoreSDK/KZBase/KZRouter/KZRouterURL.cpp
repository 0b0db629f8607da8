/*
 * Splits URLs and route patterns into the pieces the router matches on, and holds its escaping
 * rules. Both parsers check the text with isValidReference before they cut it at separators, and
 * decode each piece only after the cut. The escaping functions serve the steps around them: making
 * raw text parseable beforehand, protecting a value put into a pattern, and decoding the results
 * afterwards.
 */
#include "KZRouterURL.h"

#include <array>

#include "KZUTF8.h"
#include "URICode.h"
#include "platform/PercentEncoding.h"

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// What may stand in a URL besides escapes: unreserved characters, sub-delimiters and ":@/?#".
constexpr std::array<bool, 256> kURLCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[size_t(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  // The cast keeps the index from going negative where char is signed. Bytes from 0x80 up stay
  // false, so unescaped non-ASCII text is refused.
  for (char c : std::string_view("-._~!$&'()*+,;=:@/?#")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool isURLCharacter(char c) { return kURLCharacters[static_cast<unsigned char>(c)]; }

// A component as the URL parser hands it out: percent-decoded, or as written when that is no text.
std::string decodedComponent(std::string_view raw) {
  if (raw.find('%') == std::string_view::npos) return std::string(raw);
  auto decoded = URICode::unescapeURIComponent(std::string(raw));
  return decoded ? *decoded : std::string(raw);
}

}  // namespace

bool KZRouterURL::isValidReference(std::string_view text) {
  bool fragment = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" at the end fails, "%41" passes.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
    } else if (c == '#') {
      // A second "#" makes the text invalid, since a fragment can't contain one.
      if (fragment) return false;
      fragment = true;
    } else if (!isURLCharacter(c)) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> KZRouterURL::pathComponents(std::string_view text) {
  std::vector<std::string> components;
  std::string_view rest = text;
  constexpr std::string_view kSeparator = "://";
  if (size_t first = text.find(kSeparator); first != std::string_view::npos) {
    // The scheme is what stands before the first "://", the rest what follows the last one.
    components.emplace_back(text.substr(0, first));
    rest = text.substr(text.rfind(kSeparator) + kSeparator.size());
    if (rest.empty()) {
      components.emplace_back("~");
      return components;
    }
  }
  // Text that isn't valid yields the scheme alone, or nothing when there was none.
  if (!isValidReference(rest)) return components;
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  if (path.starts_with("//")) {  // a network-path reference: its authority is no component
    size_t end = path.find('/', 2);
    path = end == std::string_view::npos ? std::string_view() : path.substr(end);
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Empty pieces are dropped and decoding follows the split, so "home//x%2Fy/" gives "home" and
    // "x/y".
    if (end > start) components.push_back(decodedComponent(path.substr(start, end - start)));
    start = end + 1;
  }
  return components;
}

std::vector<KZRouterURL::QueryItem> KZRouterURL::queryItems(std::string_view text) {
  std::vector<QueryItem> items;
  if (!isValidReference(text)) return items;
  size_t mark = text.find('?');
  if (mark == std::string_view::npos) return items;
  std::string_view query = text.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  if (query.empty()) return items;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view item = query.substr(start, end - start);
    size_t equals = item.find('=');
    // "a=1&b&c=" gives a with "1", b without a value and c with an empty one. The router erases
    // the name for b but stores c. Only the first "=" divides, so "a=b=c" has the value "b=c".
    if (equals == std::string_view::npos) {
      items.push_back({decodedComponent(item), std::nullopt});
    } else {
      items.push_back({decodedComponent(item.substr(0, equals)), decodedComponent(item.substr(equals + 1))});
    }
    start = end + 1;
  }
  return items;
}

std::string KZRouterURL::escapeRFC2396(std::string_view text) {
  // "%" isn't in the list, so existing escapes are escaped again: "%41" becomes "%2541", and
  // parsing turns it back into "%41".
  return platform::percentEscape(text, "-_.!~*'();/?:@&=+$,#");
}

std::string KZRouterURL::escapeUserPart(std::string_view text) {
  // Leaves out "/", "?", ":", "@" and "#", so that a value such as "a/b" becomes "a%2Fb" and stays
  // one component.
  return platform::percentEscape(text, "-._~!$&'()*+,;=");
}

std::string KZRouterURL::unescapeLeniently(const std::string& text) {
  if (text.find('%') == std::string::npos) return text;
  std::string decoded = platform::percentUnescape(text);
  // Bytes that aren't valid UTF-8 after decoding, as from "%FF", leave the text as it was.
  return kzutf8::isValid(decoded) ? decoded : text;
}
