#include "SHA1.h"

#include <cstring>

#include "platform/Base64.h"
#include "platform/Digest.h"

std::string SHA1::SHA1Digest(const std::string& text) { return platform::base64Encode(platform::sha1(text)); }

std::string SHA1::hmac_sha1(const std::string& key, const std::string& text) {
  // Both go in as C strings, so an embedded zero ends them.
  return platform::base64Encode(platform::hmacSha1(key.c_str(), text.c_str()));
}
