#include "KZDeviceBindAccessPointName.h"

#include "KZDeviceBindChecksum.h"

namespace {

// Length in UTF-16 code units, as the phone platform counts text.
size_t utf16Length(const std::string& text) {
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
  }
  return units;
}

std::string checksumDigits(const std::string& bytes) {
  char digits[2];
  hex2ascii(get_checksum(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())), digits);
  return std::string(digits, 2);
}

}  // namespace

bool KZDeviceBindIsAccessPointName(const std::optional<std::string>& name,
                                   const std::optional<std::string>& productId) {
  if (!name || utf16Length(*name) < 3) return false;
  const std::string prefix = "smart-" + productId.value_or("");
  if (!name->starts_with(prefix)) return false;
  // The last two characters must be the two ASCII digits: the checksum covers every byte before.
  const std::string& n = *name;
  const std::string summed = n.substr(0, n.size() - 2);
  return n.compare(n.size() - 2, 2, checksumDigits(summed)) == 0;
}

std::string KZDeviceBindAccessPointName(const std::string& productId) {
  const std::string stem = "smart-" + productId;
  return stem + checksumDigits(stem);
}
