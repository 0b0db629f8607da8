#pragma once
// Digests the peers share among themselves (never with the kit they check): the cloud emulator
// keeps a device's broker secret as its SHA-256 and the broker plugin checks a device's login
// against that record, so both must compute it the same way.
#include <openssl/evp.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kztools {

// Lower-case hexadecimal, two digits a byte.
inline std::string hexString(const unsigned char* data, size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

// The digest of text in lower-case hex; empty when OpenSSL fails.
inline std::string digestHex(const EVP_MD* type, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, type, nullptr) != 1) return "";
  return hexString(digest, length);
}

// The form the cloud keeps device secrets in: SHA-256, lower-case hex.
inline std::string secretDigest(std::string_view secret) { return digestHex(EVP_sha256(), secret); }

inline std::string md5Hex(std::string_view text) { return digestHex(EVP_md5(), text); }

}  // namespace kztools
