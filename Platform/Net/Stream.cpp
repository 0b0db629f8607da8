/*
 * Forwards stream events to an optional delegate, and turns a passphrase-protected PKCS#12 file
 * into a DER-encoded certificate, private key and chain, or null when the certificate or key can't
 * be had.
 */
#include "platform/Stream.h"

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdio>

#include "platform/Directories.h"

namespace platform {

void Stream::deliver(StreamEvent event) {
  if (delegate_) delegate_->streamHandleEvent(*this, event);
}

std::shared_ptr<TLSIdentity> TLSIdentity::fromPKCS12(const std::string& path, const std::string& passphrase) {
  // A key file is a few kilobytes; anything else the path may name is refused unread.
  auto contents = readFile(path, 1024 * 1024);
  if (!contents) return nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(contents->data());
  // d2i_PKCS12 moves the pointer it is given past what it parsed, so it gets this local one.
  PKCS12* p12 = d2i_PKCS12(nullptr, &bytes, long(contents->size()));
  if (!p12) return nullptr;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  std::shared_ptr<TLSIdentity> identity;
  if (PKCS12_parse(p12, passphrase.c_str(), &key, &cert, &ca) == 1 && key && cert) {
    identity = std::make_shared<TLSIdentity>();
    // Given a null output pointer, the OpenSSL encoders allocate the buffer themselves; a negative
    // length leaves the result empty.
    auto der = [](auto encode, auto* object) {
      unsigned char* out = nullptr;
      int n = encode(object, &out);
      Bytes bytes;
      if (n > 0) bytes.assign(out, out + n);
      OPENSSL_free(out);
      return bytes;
    };
    identity->certificateDER = der(i2d_X509, cert);
    identity->privateKeyDER = der(i2d_PrivateKey, key);
    for (int i = 0; ca && i < sk_X509_num(ca); ++i) identity->chainDER.push_back(der(i2d_X509, sk_X509_value(ca, i)));
    if (identity->certificateDER.empty() || identity->privateKeyDER.empty()) identity.reset();
  }
  // Reached after a failed parse too: these free functions accept null.
  EVP_PKEY_free(key);
  X509_free(cert);
  sk_X509_pop_free(ca, X509_free);
  PKCS12_free(p12);
  return identity;
}

}  // namespace platform
