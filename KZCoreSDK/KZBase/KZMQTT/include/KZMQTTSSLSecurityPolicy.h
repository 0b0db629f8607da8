#pragma once
// Decides whether the server at the far end of a TLS connection is trusted: by evaluating its
// chain against the trust anchors, by pinned public keys or by pinned certificates.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Stream.h"

#include "platform/Export.h"

KZ_API_BEGIN

enum KZMQTTSSLPinningMode : uint64_t {
  KZMQTTSSLPinningModeNone = 0,
  KZMQTTSSLPinningModePublicKey = 1,
  KZMQTTSSLPinningModeCertificate = 2,
};

class KZMQTTSSLSecurityPolicy {
 public:
  KZMQTTSSLSecurityPolicy() = default;
  static std::shared_ptr<KZMQTTSSLSecurityPolicy> defaultPolicy();
  static std::shared_ptr<KZMQTTSSLSecurityPolicy> policyWithPinningMode(uint64_t mode);
  // The DER bytes of every ".cer" file at the top of the resource directory, read once.
  static const std::vector<platform::Bytes>& defaultPinnedCertificates();

  bool evaluateServerTrust(const platform::PeerTrust& trust, const std::optional<std::string>& domain) const;

  // Keeps the first of equal entries and derives the public keys of those that are certificates.
  void setPinnedCertificates(const std::optional<std::vector<platform::Bytes>>& certificates);
  const std::optional<std::vector<platform::Bytes>>& pinnedCertificates() const { return pinnedCertificates_; }
  // SubjectPublicKeyInfo (DER) of each pinned certificate.
  const std::vector<platform::Bytes>& pinnedPublicKeys() const { return pinnedPublicKeys_; }

  uint64_t SSLPinningMode = KZMQTTSSLPinningModeNone;
  bool validatesCertificateChain = true;
  bool allowInvalidCertificates = false;
  bool validatesDomainName = true;

 private:
  std::optional<std::vector<platform::Bytes>> pinnedCertificates_;
  std::vector<platform::Bytes> pinnedPublicKeys_;
};

KZ_API_END
