/*
 * Converts between bytes and padded Base64 text with the standard alphabet. Both directions return
 * the count written and add no terminator, so the caller must provide a large enough output buffer
 * and keep the length.
 */
#include "KZBase64Codec.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

extern "C" uint32_t base64_encode(const uint8_t* input, uint32_t length, char* output) {
  uint32_t out = 0;
  uint32_t i = 0;
  // Three bytes become four characters: 4D 61 6E packs to 0x4D616E, whose sextets 19, 22, 5 and 46
  // give "TWFu".
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = (uint32_t(input[i]) << 16) | (uint32_t(input[i + 1]) << 8) | input[i + 2];
    output[out++] = kAlphabet[(v >> 18) & 63];
    output[out++] = kAlphabet[(v >> 12) & 63];
    output[out++] = kAlphabet[(v >> 6) & 63];
    output[out++] = kAlphabet[v & 63];
  }
  const uint32_t rest = length - i;
  if (rest > 0) {
    uint32_t v = uint32_t(input[i]) << 16;
    if (rest == 2) v |= uint32_t(input[i + 1]) << 8;
    output[out++] = kAlphabet[(v >> 18) & 63];
    output[out++] = kAlphabet[(v >> 12) & 63];
    output[out++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    output[out++] = '=';
  }
  return out;
}

extern "C" uint32_t base64_decode(const char* input, uint32_t length, uint8_t* output) {
  uint32_t out = 0;
  uint32_t group = 0;
  int count = 0;
  for (uint32_t i = 0; i < length && input[i] != '='; ++i) {
    const int v = sextet(input[i]);
    // Empty input also gives 0. Groups decoded before the bad character have already been written
    // to output.
    if (v < 0) return 0;
    group = (group << 6) | uint32_t(v);
    if (++count == 4) {
      output[out++] = uint8_t(group >> 16);
      output[out++] = uint8_t(group >> 8);
      output[out++] = uint8_t(group);
      group = 0;
      count = 0;
    }
  }
  // A final group of two or three characters carries one or two bytes; a lone character none.
  if (count == 2) {
    // Two characters hold 12 bits, the low 4 being filler: "TQ" gives group 0x4D0 and so the byte
    // 0x4D.
    output[out++] = uint8_t(group >> 4);
  } else if (count == 3) {
    output[out++] = uint8_t(group >> 10);
    output[out++] = uint8_t(group >> 2);
  }
  return out;
}
