#pragma once
// RSA keys with PKCS#1 v1.5 padding, in the forms the kit meets them: PKCS#1 DER (what the key store keeps),
// X.509 SubjectPublicKeyInfo DER, PKCS#8 and PEM texts.
#include <memory>
#include <optional>
#include <string_view>

#include "platform/Bytes.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class RsaKey {
 public:
  ~RsaKey();
  RsaKey(const RsaKey&) = delete;
  RsaKey& operator=(const RsaKey&) = delete;

  static std::shared_ptr<RsaKey> generate(int bits);
  static std::shared_ptr<RsaKey> fromPkcs1PublicDer(const Bytes& der);
  static std::shared_ptr<RsaKey> fromPkcs1PrivateDer(const Bytes& der);
  static std::shared_ptr<RsaKey> fromSubjectPublicKeyInfoDer(const Bytes& der);
  // PKCS#8 PrivateKeyInfo or PKCS#1 RSAPrivateKey.
  static std::shared_ptr<RsaKey> fromPrivateDer(const Bytes& der);
  // A PEM text with or without its header and footer lines (white space ignored), holding either a public
  // key (SubjectPublicKeyInfo or PKCS#1) or, when wantPrivate, a private key (PKCS#8 or PKCS#1).
  static std::shared_ptr<RsaKey> fromPemText(std::string_view text, bool wantPrivate);

  bool isPrivate() const;
  size_t blockSize() const;  // modulus length in bytes
  size_t bits() const;
  std::shared_ptr<RsaKey> publicKey() const;

  Bytes publicPkcs1Der() const;
  Bytes privatePkcs1Der() const;  // empty for a public key
  Bytes subjectPublicKeyInfoDer() const;
  bool samePublicKey(const RsaKey& other) const;

  // PKCS#1 v1.5 type 2: input up to blockSize() - 11 bytes.
  std::optional<Bytes> encrypt(const Bytes& plain) const;
  std::optional<Bytes> decrypt(const Bytes& cipher) const;  // needs the private key
  // PKCS#1 v1.5 type 1 with the private key, and its recovery with the public key ("public decryption").
  std::optional<Bytes> privateEncrypt(const Bytes& plain) const;
  std::optional<Bytes> publicDecrypt(const Bytes& cipher) const;

  // The OpenSSL EVP_PKEY underneath, for code that works with OpenSSL directly.
  void* nativeHandle() const { return key_; }
  static std::shared_ptr<RsaKey> adoptNative(void* evpPkey);

 private:
  explicit RsaKey(void* key) : key_(key) {}
  void* key_;
};

using RsaKeyRef = std::shared_ptr<RsaKey>;

}  // namespace platform

KZ_API_END
