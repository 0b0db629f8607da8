/*
 * Writes bytes as hex text, and wipes memory in a way the compiler may not drop.
 */
#include "platform/Bytes.h"

#include <openssl/crypto.h>

namespace platform {

std::string hexString(const uint8_t* data, size_t length, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    // High half first: 0x0A gives '0', then 'a' or 'A'.
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0f]);
  }
  return out;
}

void secureWipe(void* data, size_t length) {
  if (data && length) OPENSSL_cleanse(data, length);
}

}  // namespace platform
