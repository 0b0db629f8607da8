#pragma once
#include <memory>
#include <optional>
#include <string>

#include "KZMQTTCFSocketDecoder.h"
#include "KZMQTTSSLSecurityPolicy.h"

// The decoder that checks the server against the policy before it reads a byte.
class KZMQTTSSLSecurityPolicyDecoder : public KZMQTTCFSocketDecoder {
 public:
  bool applySSLSecurityPolicy(platform::Stream& stream);
  void streamHandleEvent(platform::Stream& stream, platform::StreamEvent event) override;

  std::shared_ptr<KZMQTTSSLSecurityPolicy> securityPolicy;
  std::optional<std::string> securityDomain;
  bool securityPolicyApplied = false;
};
