#pragma once
// How the router reads route URLs and patterns: the component split, the query items, and the two
// escaping sets it uses. Pure text functions; no state.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KZRouterURL {
 public:
  struct QueryItem {
    std::string name;
    std::optional<std::string> value;  // none for an item written without "="
  };

  // The components of a pattern or URL: the scheme, then the percent-decoded path components.
  // "scheme://" alone gives the scheme and "~". A rest that is no valid URL reference gives only the scheme.
  static std::vector<std::string> pathComponents(std::string_view text);

  // The query items of the whole text, in order, percent-decoded; none when the text is no valid URL.
  static std::vector<QueryItem> queryItems(std::string_view text);

  // RFC 2396: letters, digits, marks, reserved characters and "#" stay; everything else, "%" and the
  // space among them, becomes %XX of its UTF-8 bytes.
  static std::string escapeRFC2396(std::string_view text);

  // What may stand in a URL's user part (RFC 3986 unreserved characters and sub-delimiters) stays.
  static std::string escapeUserPart(std::string_view text);

  // Decodes the %XX escapes of a text once. A malformed escape stays as written, and a text whose
  // decoded bytes are not UTF-8 is kept whole.
  static std::string unescapeLeniently(const std::string& text);

  // Whether the text may stand as a URL reference: only URL characters, every "%" starting an escape,
  // at most one "#".
  static bool isValidReference(std::string_view text);
};
