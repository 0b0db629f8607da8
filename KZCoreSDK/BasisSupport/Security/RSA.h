#pragma once
// A small RSA toolkit on the key store: peers' public keys kept under tags and used to encrypt texts
// (whole, or cut in pieces joined by "|"), and an own 1024-bit pair under fixed tags, exported as X.509
// and Base64. PKCS#1 v1.5 padding throughout; Base64 in the standard alphabet without line breaks.
// (Kept apart from OpenSSL's headers, which declare a type of the same name.)
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "platform/Rsa.h"
#include "platform/Trust.h"

class RSA {
 public:
  using KeyRef = platform::RsaKeyRef;

  // Kept for hosts that read them; nothing in the kit does.
  static constexpr uint64_t BUFFER_SIZE = 128;
  static constexpr uint64_t CIPHER_BUFFER_SIZE = 1024;
  static constexpr uint32_t PADDING = 0;

  static RSA& sharedRSA();

  // Peer keys. The key text is Base64 of the bitwise complement of an X.509 SubjectPublicKeyInfo.
  KeyRef addPeerPublicKey(const std::string& tag, const std::string& keyString);
  void removePeerPublicKey(const std::string& tag);
  // One block: the text's UTF-8 bytes and a zero byte; none when that exceeds the key's limit.
  std::optional<std::string> encrypt(const std::string& text, const KeyRef& key);
  // Pieces of 100 characters, each encrypted on its own, joined by "|"; "" when a piece cannot be encrypted.
  std::string encrypt1(const std::string& text, const KeyRef& key);
  // With the key set by setPublicKey; none until then.
  std::optional<std::string> encryptRSAWithPublicKey(const std::string& text);
  std::optional<std::string> encryptRSAWithPublicKey(const platform::Bytes& data);
  void setPublicKey(KeyRef key);

  std::optional<platform::Bytes> parsePublicKey(const std::string& keyString);
  void calcComplement(platform::Bytes& data);
  std::optional<platform::Bytes> stripPublicKeyHeader(const platform::Bytes& data);
  KeyRef getKeyRefWithPersistentKeyRef(const platform::Bytes& persistentRef);
  // Public key of a DER certificate among the bundle's resources.
  KeyRef getPublicKeyRef(const std::string& resourceName, const std::string& resourceType);
  std::shared_ptr<platform::Trust> getTrustFromCertificate(const std::string& path);
  std::shared_ptr<platform::Trust> getTrustFromCertificatePubString(const std::string& der);
  KeyRef getPublicKeyRefWithPubString(const std::string& der);

  static std::string removeRN(const std::string& text);
  // Makes the own pair, replacing the stored one.
  static void generateKeyPair();
  static std::optional<std::string> getX509FormattedPublicKey();
  static std::optional<std::string> getPEMFormattedPrivateKey();
  static std::optional<std::string> encryptRSAWithPublicKey1(const std::string& text);
  static std::optional<std::string> encryptRSAWithPublicKey1(const platform::Bytes& data);
  static std::optional<std::string> decryptRSAWithPublicKey1(const std::string& base64);
  // Decrypts with the given private key; none when it is not one.
  static std::optional<std::string> decryptRSAWithPublicKey(const KeyRef& key, const std::string& base64);

  // The PEM key helper's operations, reachable here too.
  static std::optional<std::string> encryptString(const std::string& text, const std::string& publicKeyText);
  static std::optional<std::string> decryptString(const std::string& base64, const std::string& privateKeyText);

 private:
  RSA() = default;
  std::mutex mutex_;
  KeyRef publicKey_;
};
