/*
 * Checks UTF-8 and splits it into characters whose views point into the caller's text, which must
 * outlive them.
 */
#include "KZUTF8.h"

#include "platform/Utf8.h"

namespace kzutf8 {

bool isValid(std::string_view text) { return platform::isValidUtf8(text); }

std::vector<Character> characters(std::string_view text) {
  std::vector<Character> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = platform::utf8SequenceLength(text, i);
    // Stepping one byte over a malformed sequence keeps the loop moving.
    if (!n) n = 1;
    // Four bytes encode a code point above U+FFFF, a surrogate pair in UTF-16.
    out.push_back({text.substr(i, n), n == 4 ? 2 : 1});
    i += n;
  }
  return out;
}

}  // namespace kzutf8
