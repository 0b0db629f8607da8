#include "platform/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace platform {

namespace {

const EVP_MD* mdOf(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::MD5: return EVP_md5();
    case DigestAlgorithm::SHA1: return EVP_sha1();
    case DigestAlgorithm::SHA256: return EVP_sha256();
  }
  return EVP_sha256();
}

// OpenSSL refuses null pointers even for zero lengths in places; give it a valid empty buffer.
const uint8_t* nonNull(const uint8_t* data) {
  static const uint8_t empty = 0;
  return data ? data : &empty;
}

}  // namespace

size_t digestLength(DigestAlgorithm algorithm) { return static_cast<size_t>(EVP_MD_get_size(mdOf(algorithm))); }

Bytes digest(DigestAlgorithm algorithm, const uint8_t* data, size_t length) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(nonNull(data), length, out.data(), &size, mdOf(algorithm), nullptr) != 1) return {};
  out.resize(size);
  return out;
}

Bytes hmac(DigestAlgorithm algorithm, const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (!HMAC(mdOf(algorithm), nonNull(key), static_cast<int>(keyLength), nonNull(data), length, out.data(), &size))
    return {};
  out.resize(size);
  return out;
}

}  // namespace platform
