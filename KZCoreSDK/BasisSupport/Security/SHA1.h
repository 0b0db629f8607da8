#pragma once
// Base64 texts of SHA-1 digests and HMAC-SHA1 codes. (Kept apart from OpenSSL's headers, which declare a
// function of the same name.)
#include <string>

class SHA1 {
 public:
  // Base64 of the 20-byte SHA-1 digest of the text's UTF-8 bytes: always 28 characters.
  static std::string SHA1Digest(const std::string& text);
  // Base64 of the HMAC-SHA1 code; key and message are each taken up to their first zero byte.
  static std::string hmac_sha1(const std::string& key, const std::string& text);
};
