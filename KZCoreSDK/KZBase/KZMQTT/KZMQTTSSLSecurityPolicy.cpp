/*
 * Decides whether a server's certificate chain is acceptable. evaluateServerTrust first checks the
 * chain against the CA file, then the pinning mode either lets that result stand or also demands a
 * match with pinned public keys or pinned certificates. setPinnedCertificates derives the keys
 * from the certificates, so pins must be changed through it for the two lists to agree. The
 * default pins are read from disk once and shared by the process.
 */
#include "KZMQTTSSLSecurityPolicy.h"

#include <algorithm>
#include <filesystem>

#include "KZMQTTTrustEvaluation.h"
#include "platform/Directories.h"
#include "platform/Settings.h"

using platform::Bytes;

// Loads no pins, unlike policyWithPinningMode.
std::shared_ptr<KZMQTTSSLSecurityPolicy> KZMQTTSSLSecurityPolicy::defaultPolicy() {
  return std::make_shared<KZMQTTSSLSecurityPolicy>();
}

std::shared_ptr<KZMQTTSSLSecurityPolicy> KZMQTTSSLSecurityPolicy::policyWithPinningMode(uint64_t mode) {
  auto policy = std::make_shared<KZMQTTSSLSecurityPolicy>();
  policy->SSLPinningMode = mode;
  policy->setPinnedCertificates(defaultPinnedCertificates());
  return policy;
}

const std::vector<Bytes>& KZMQTTSSLSecurityPolicy::defaultPinnedCertificates() {
  // Filled on the first call and then kept, even when empty, so a later change to the setting or
  // the directory has no effect in this process.
  static const std::vector<Bytes> certificates = [] {
    std::vector<Bytes> result;
    auto dir = platform::Settings::shared().get("KZ_RESOURCE_DIR");
    if (!dir) return result;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // With the error code argument, a directory that cannot be opened yields an empty listing
    // instead of an exception.
    for (auto& entry : std::filesystem::directory_iterator(*dir, ec))
      if (entry.is_regular_file() && entry.path().extension() == ".cer") files.push_back(entry.path());
    // Directory order is unspecified; sorting gives the pins a stable order.
    std::sort(files.begin(), files.end());
    // Certificates are a few kilobytes: a larger file (or one that is no regular file) is skipped.
    for (auto& file : files) {
      if (auto der = platform::readFile(file, 256 * 1024)) result.emplace_back(der->begin(), der->end());
    }
    return result;
  }();
  return certificates;
}

// Duplicates are dropped, keeping the first. A certificate whose key cannot be read stays pinned
// but adds no key, so the two lists need not line up by index.
void KZMQTTSSLSecurityPolicy::setPinnedCertificates(const std::optional<std::vector<Bytes>>& certificates) {
  pinnedPublicKeys_.clear();
  if (!certificates) {
    pinnedCertificates_.reset();
    return;
  }
  std::vector<Bytes> unique;
  for (auto& c : *certificates)
    if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
  for (auto& c : unique)
    if (auto key = KZMQTTTrust::publicKeyOf(c)) pinnedPublicKeys_.push_back(*key);
  pinnedCertificates_ = std::move(unique);
}

bool KZMQTTSSLSecurityPolicy::evaluateServerTrust(const platform::PeerTrust& trust,
                                                  const std::optional<std::string>& domain) const {
  const std::optional<std::string> checkedDomain = validatesDomainName ? domain : std::nullopt;
  KZMQTTTrust::Anchors anchors{trust.caFile, {}};
  std::vector<Bytes> built;
  const bool chainTrusted = KZMQTTTrust::evaluate(trust.chainDER, anchors, checkedDomain, &built);

  // Without pinning, the chain check alone decides; allowInvalidCertificates is not consulted.
  if (SSLPinningMode == KZMQTTSSLPinningModeNone) return chainTrusted;
  if (SSLPinningMode != KZMQTTSSLPinningModePublicKey && SSLPinningMode != KZMQTTSSLPinningModeCertificate)
    return false;
  if (!chainTrusted && !allowInvalidCertificates) return false;
  const std::vector<Bytes>& serverChain = chainTrusted ? built : trust.chainDER;
  // all_of is true for an empty range and front() needs an element, so an empty chain must be
  // refused here.
  if (serverChain.empty()) return false;

  if (SSLPinningMode == KZMQTTSSLPinningModePublicKey) {
    // Each certificate's key must be one of the pinned keys; counting matches would let one
    // key pinned twice stand in for a certificate that matches nothing.
    auto pinned = [&](const Bytes& cert) {
      auto key = KZMQTTTrust::publicKeyOf(cert);
      return key && std::find(pinnedPublicKeys_.begin(), pinnedPublicKeys_.end(), *key) != pinnedPublicKeys_.end();
    };
    // Without the full-chain flag, only the front certificate's key has to be pinned.
    if (!validatesCertificateChain) return pinned(serverChain.front());
    return std::all_of(serverChain.begin(), serverChain.end(), pinned);
  }

  // Certificate mode: the pinned certificates become the only anchors.
  const auto& pins = pinnedCertificates_ ? *pinnedCertificates_ : std::vector<Bytes>();
  // One pin that is not a certificate refuses the server; it is not skipped.
  for (auto& pin : pins)
    if (!KZMQTTTrust::isCertificate(pin)) return false;
  KZMQTTTrust::Anchors pinnedAnchors{std::nullopt, pins};
  // This runs even when allowInvalidCertificates let a failed first check through, so the chain
  // must still lead to a pin.
  if (!KZMQTTTrust::evaluate(trust.chainDER, pinnedAnchors, checkedDomain, nullptr)) return false;
  if (!validatesCertificateChain) return true;
  // Each certificate must equal a pin byte for byte; leading to a pinned root is not enough.
  return std::all_of(serverChain.begin(), serverChain.end(),
                     [&](const Bytes& cert) { return std::find(pins.begin(), pins.end(), cert) != pins.end(); });
}
