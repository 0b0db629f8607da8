// A device's soft-AP answers: Base64, decryption with padding removal, and JSON.
#include <cstdint>
#include <string>
#include <vector>

#include "KZBase64Codec.h"
#include "KZSoftApMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The exchange reads at most 256 bytes of a datagram.
  if (size > 256) size = 256;
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint8_t devicePublicKey[64];
  KZSoftApMessages::readPublicKeyAnswer(text.data(), text.size(), devicePublicKey);
  static const uint8_t key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  KZSoftApMessages::readDeviceAnswer(text.data(), text.size(), key);
  std::vector<uint8_t> decoded(3 * ((size + 3) / 4) + 1);
  base64_decode(text.data(), uint32_t(size), decoded.data());
  return 0;
}
