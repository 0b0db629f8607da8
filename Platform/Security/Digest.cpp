#include "platform/Digest.h"

// MD5 is hashed by OpenSSL's own MD5 routine rather than through EVP: the request signature and
// cache names hash short texts, for which the provider look-ups and context set-up of EVP cost
// more than the hash. The routine is deprecated in OpenSSL 3 but kept there.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>

namespace platform {

namespace {

// Explicitly fetched once: the EVP_md5()-style handles make OpenSSL 3 look the algorithm up on every call,
// which costs more than hashing a short request text.
const EVP_MD* mdOf(DigestAlgorithm algorithm) {
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  switch (algorithm) {
    case DigestAlgorithm::MD5: return md5;
    case DigestAlgorithm::SHA1: return sha1;
    case DigestAlgorithm::SHA256: return sha256;
  }
  return sha256;
}

// OpenSSL refuses null pointers even for zero lengths in places; give it a valid empty buffer.
const uint8_t* nonNull(const uint8_t* data) {
  static const uint8_t empty = 0;
  return data ? data : &empty;
}

}  // namespace

size_t digestLength(DigestAlgorithm algorithm) { return static_cast<size_t>(EVP_MD_get_size(mdOf(algorithm))); }

Bytes digest(DigestAlgorithm algorithm, const uint8_t* data, size_t length) {
  if (algorithm == DigestAlgorithm::MD5) {
    Bytes out(MD5_DIGEST_LENGTH);
    MD5(nonNull(data), length, out.data());
    return out;
  }
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(nonNull(data), length, out.data(), &size, mdOf(algorithm), nullptr) != 1) return {};
  out.resize(size);
  return out;
}

DigestStream::DigestStream(DigestAlgorithm algorithm) : context_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex2(static_cast<EVP_MD_CTX*>(context_), mdOf(algorithm), nullptr);
}

DigestStream::~DigestStream() {
  // The context may have held secret text (a signature's key): wiped as it is freed.
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

DigestStream& DigestStream::update(std::string_view text) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), nonNull(reinterpret_cast<const uint8_t*>(text.data())),
                   text.size());
  return *this;
}

Bytes DigestStream::finish() {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out.data(), &size) != 1) return {};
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
