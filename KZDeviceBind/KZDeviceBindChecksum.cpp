/*
 * Sums bytes modulo 256 and writes one byte as two lowercase hex digits.
 */
#include "KZDeviceBindChecksum.h"

extern "C" uint8_t get_checksum(const uint8_t* data, uint32_t length) {
  if (!data) return 0;
  uint8_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  return sum;
}

// Writes exactly two characters and no terminator; 0x0f gives '0' and 'f'.
extern "C" void hex2ascii(uint8_t value, char* out) {
  if (!out) return;
  static const char digits[] = "0123456789abcdef";
  out[0] = digits[value >> 4];
  out[1] = digits[value & 0x0f];
}
