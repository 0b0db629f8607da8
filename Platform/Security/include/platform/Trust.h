#pragma once
// Trust evaluation of a certificate chain: the basic X.509 policy (chain and dates) or the SSL server
// policy (also the host name or IP address). Anchors are the certificates set here, or else the CA file of
// the KZ_CA_FILE setting; the system store is never consulted implicitly.
#include <optional>
#include <string>
#include <vector>

#include "platform/Certificate.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class Trust {
 public:
  enum class Policy { BasicX509, SSLServer };

  Trust(std::vector<CertificateRef> chain, Policy policy, std::optional<std::string> host = std::nullopt);

  void setAnchorCertificates(std::vector<CertificateRef> anchors) { anchors_ = std::move(anchors); }
  const std::vector<CertificateRef>& chain() const { return chain_; }

  // True when the chain leads to an anchor under the policy; reason tells why not.
  bool evaluate(std::string* reason = nullptr) const;
  // The leaf certificate's public key, whatever the evaluation says.
  RsaKeyRef publicKey() const;

 private:
  std::vector<CertificateRef> chain_;
  std::vector<CertificateRef> anchors_;
  Policy policy_;
  std::optional<std::string> host_;
};

}  // namespace platform

KZ_API_END
