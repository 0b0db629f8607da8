#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Lower-case hexadecimal, two digits a byte.
std::string hexString(const uint8_t* data, size_t length, bool upperCase = false);
inline std::string hexString(const Bytes& bytes, bool upperCase = false) {
  return hexString(bytes.data(), bytes.size(), upperCase);
}

// Overwrites key material before its memory is released.
void secureWipe(void* data, size_t length);
inline void secureWipe(Bytes& bytes) { secureWipe(bytes.data(), bytes.size()); }

}  // namespace platform

KZ_API_END
