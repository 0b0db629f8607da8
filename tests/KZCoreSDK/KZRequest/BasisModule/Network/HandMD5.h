/*
 * Pads the text to whole 64-byte blocks, mixes each block into four 32-bit words over 64 steps,
 * and returns the words as 32 lower-case hex digits.
 */
#pragma once
// A small MD5 (RFC 1321) written for the tests, so that expected signatures do not come from
// the digest code under test.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string handMD5(const std::string& text) {
  static const uint32_t shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t table[64];
  // Entry i is the whole part of |sin(i + 1)| times 2^32, in radians; the first is 0xd76aa478.
  for (int i = 0; i < 64; ++i) table[i] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));

  std::vector<uint8_t> msg(text.begin(), text.end());
  uint64_t bitLength = uint64_t(msg.size()) * 8;
  // The length was taken before this, since padding must not count. Zeros then leave 8 bytes free
  // for it: a 56-byte text grows to 120 and, with the length, fills two blocks.
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 0; i < 8; ++i) msg.push_back(uint8_t(bitLength >> (8 * i)));

  uint32_t a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
  // c lies between 4 and 23 here, so neither shift reaches 32, which would be undefined.
  auto rotl = [](uint32_t x, uint32_t c) { return (x << c) | (x >> (32 - c)); };
  for (size_t chunk = 0; chunk < msg.size(); chunk += 64) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
      m[i] = uint32_t(msg[chunk + 4 * i]) | uint32_t(msg[chunk + 4 * i + 1]) << 8 |
             uint32_t(msg[chunk + 4 * i + 2]) << 16 | uint32_t(msg[chunk + 4 * i + 3]) << 24;
    uint32_t a = a0, b = b0, c = c0, d = d0;
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // Needs the old a, so it comes before the four words move on. Unsigned sums wrap at 2^32, as
      // MD5 requires.
      f = f + a + table[i] + m[g];
      a = d;
      d = c;
      c = b;
      b = b + rotl(f, shifts[i]);
    }
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  std::string hex;
  // Each word is written low byte first, so 0x67452301 would print as "01234567".
  for (uint32_t word : {a0, b0, c0, d0})
    for (int i = 0; i < 4; ++i) {
      char byte[3];
      std::snprintf(byte, sizeof byte, "%02x", unsigned((word >> (8 * i)) & 0xff));
      hex += byte;
    }
  return hex;
}
