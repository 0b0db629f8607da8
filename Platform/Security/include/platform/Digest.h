#pragma once
// Message digests and HMAC codes (OpenSSL underneath). Inputs are bytes; texts are taken as they stand
// (callers pass UTF-8).
#include <string>
#include <string_view>

#include "platform/Bytes.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

enum class DigestAlgorithm { MD5, SHA1, SHA256 };

// Digest length in bytes: 16, 20 or 32.
size_t digestLength(DigestAlgorithm algorithm);

Bytes digest(DigestAlgorithm algorithm, const uint8_t* data, size_t length);
Bytes hmac(DigestAlgorithm algorithm, const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length);

inline Bytes md5(std::string_view text) {
  return digest(DigestAlgorithm::MD5, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
inline Bytes md5(const Bytes& data) { return digest(DigestAlgorithm::MD5, data.data(), data.size()); }
inline Bytes sha1(std::string_view text) {
  return digest(DigestAlgorithm::SHA1, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
inline Bytes sha1(const Bytes& data) { return digest(DigestAlgorithm::SHA1, data.data(), data.size()); }
inline Bytes sha256(std::string_view text) {
  return digest(DigestAlgorithm::SHA256, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
inline Bytes sha256(const Bytes& data) { return digest(DigestAlgorithm::SHA256, data.data(), data.size()); }

inline Bytes hmac(DigestAlgorithm algorithm, std::string_view key, std::string_view text) {
  return hmac(algorithm, reinterpret_cast<const uint8_t*>(key.data()), key.size(),
              reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
inline Bytes hmacSha1(std::string_view key, std::string_view text) { return hmac(DigestAlgorithm::SHA1, key, text); }

// A digest fed piece by piece, for a text that need not be put together first.
class DigestStream {
 public:
  explicit DigestStream(DigestAlgorithm algorithm);
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;
  DigestStream& update(std::string_view text);
  // The digest of everything fed so far; the stream is spent afterwards.
  Bytes finish();
  std::string finishHex(bool upperCase = false) { return hexString(finish(), upperCase); }

 private:
  void* context_;
};

// Hexadecimal MD5 of a text: lower case for request keys and signatures, upper case for cache file names.
inline std::string md5Hex(std::string_view text, bool upperCase = false) { return hexString(md5(text), upperCase); }

}  // namespace platform

KZ_API_END
