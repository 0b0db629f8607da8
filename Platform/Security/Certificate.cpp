/*
 * Wraps one parsed OpenSSL X509 object, kept as an untyped pointer and freed by the destructor.
 * The factories read DER or PEM and return null on failure; the accessors re-encode or query the
 * parsed object, since the input bytes are not kept. Parsing reads the structure only and checks
 * no signature, date or issuer.
 */
#include "platform/Certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace platform {

namespace {
X509* x509(void* p) { return static_cast<X509*>(p); }
}  // namespace

Certificate::~Certificate() { X509_free(x509(cert_)); }

std::shared_ptr<Certificate> Certificate::fromDer(const Bytes& der) {
  if (der.empty()) return nullptr;
  // d2i_X509 advances this pointer past what it parsed, which is how the trailing-bytes check
  // below works.
  const unsigned char* p = der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!cert) return nullptr;
  if (p != der.data() + der.size()) {  // trailing bytes: not one certificate
    X509_free(cert);
    return nullptr;
  }
  return std::shared_ptr<Certificate>(new Certificate(cert));
}

std::shared_ptr<Certificate> Certificate::fromPem(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  // Reads the first certificate block; text after it is ignored.
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) return nullptr;
  return std::shared_ptr<Certificate>(new Certificate(cert));
}

Bytes Certificate::der() const {
  // Null makes OpenSSL allocate the output, so it must go back through OPENSSL_free.
  unsigned char* out = nullptr;
  int length = i2d_X509(x509(cert_), &out);
  if (length <= 0) return {};
  Bytes bytes(out, out + length);
  OPENSSL_free(out);
  return bytes;
}

Bytes Certificate::subjectPublicKeyInfoDer() const {
  // Borrowed from the certificate, so not freed here, unlike the key in rsaPublicKey().
  X509_PUBKEY* pub = X509_get_X509_PUBKEY(x509(cert_));
  unsigned char* out = nullptr;
  int length = i2d_X509_PUBKEY(pub, &out);
  if (length <= 0) return {};
  Bytes bytes(out, out + length);
  OPENSSL_free(out);
  return bytes;
}

RsaKeyRef Certificate::rsaPublicKey() const {
  EVP_PKEY* key = X509_get_pubkey(x509(cert_));  // new reference
  if (!key) return nullptr;
  // RSA-PSS keys have an id of their own and are refused too.
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return RsaKey::adoptNative(key);
}

std::string Certificate::subjectSummary() const {
  // Longer names are cut to 255 characters.
  char buffer[256] = {0};
  X509_NAME_oneline(X509_get_subject_name(x509(cert_)), buffer, sizeof buffer);
  return buffer;
}

}  // namespace platform
