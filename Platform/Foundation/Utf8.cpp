/*
 * Checks UTF-8 one sequence at a time: the lead byte picks the length, the bytes after it are
 * tested, and a length of 0 means the end of the text or a malformed sequence.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace platform {

size_t utf8SequenceLength(std::string_view text, size_t offset) {
  if (offset >= text.size()) return 0;
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[offset + k]); };
  const size_t left = text.size() - offset;
  const uint8_t c = b(0);
  if (c < 0x80) return 1;
  // Tests k against left before reading, so a sequence cut off at the end is refused without
  // reading past the text.
  auto cont = [&](size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;  // C0 and C1 only start overlong forms
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8SequenceLength(text, i);
    // Here 0 can only mean a malformed sequence, since i is inside the text; empty text skips the
    // loop and is valid.
    if (!n) return false;
    i += n;
  }
  return true;
}

}  // namespace platform
