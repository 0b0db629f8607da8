#pragma once
// The server check shared by the policy encoder and decoder: whichever side the stream reports
// first evaluates the peer's trust against the policy, once.
#include <memory>
#include <optional>
#include <string>

#include "KZMQTTSSLSecurityPolicy.h"
#include "platform/Stream.h"

class KZMQTTSSLPolicyCheck {
 public:
  // True when there is no policy, the check passed already, or the presented trust passes now.
  bool applySSLSecurityPolicy(platform::Stream& stream) {
    if (!securityPolicy || securityPolicyApplied) return true;
    auto trust = stream.peerTrust();
    if (!trust) return false;
    securityPolicyApplied = securityPolicy->evaluateServerTrust(*trust, securityDomain);
    return securityPolicyApplied;
  }

  std::shared_ptr<KZMQTTSSLSecurityPolicy> securityPolicy;
  std::optional<std::string> securityDomain;
  bool securityPolicyApplied = false;
};
