#pragma once
// HTML entity and URI-component escaping of texts (UTF-8).
#include <optional>
#include <string>
#include <string_view>

class URICode {
 public:
  // The five characters space, ", &, < and > become entities; everything else is kept. None gives none.
  static std::optional<std::string> escapeHTML(const std::optional<std::string>& text);
  // One left-to-right pass decoding the named and numeric entities the escaper and old pages use. None or
  // "" gives "".
  static std::string unescapeHTML(const std::optional<std::string>& text);
  // RFC 3986: unreserved characters stay, every other UTF-8 byte becomes %XX (upper case). None gives none.
  static std::optional<std::string> escapeURIComponent(const std::optional<std::string>& text);
  // %XX sequences back to bytes ("+" stays "+"); none when a sequence is malformed or the bytes are not UTF-8.
  static std::optional<std::string> unescapeURIComponent(const std::optional<std::string>& text);
};
