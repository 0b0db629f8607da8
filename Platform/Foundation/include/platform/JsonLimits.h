#pragma once
// Bounds for JSON that comes from outside (the cloud, devices, the broker, files on disk).
// Copying, printing and comparing a JSON value recurse once per level of nesting, so a reply of
// a few kilobytes nested thousands deep would overflow the stack long after it was parsed. Text
// nested deeper than any real message is refused before it is parsed, as an ordinary parse error.
// Header-only: the local peers in tools/ use the same bound without linking the kit.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// Deeper than any message of the cloud, a device or the broker.
inline constexpr size_t kMaxJsonDepth = 128;

// Whether no array or object in `text` opens more than `maxDepth` levels deep. Brackets inside
// strings do not count; the text need not be valid JSON (the parser judges that afterwards).
inline bool jsonNestingWithin(std::string_view text, size_t maxDepth = kMaxJsonDepth) {
  size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// nlohmann::json::parse without exceptions and with the nesting bound: a discarded value
// (is_discarded()) when the text is no JSON or nests too deep.
inline nlohmann::json parseJsonBounded(std::string_view text, size_t maxDepth = kMaxJsonDepth) {
  if (!jsonNestingWithin(text, maxDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace platform
