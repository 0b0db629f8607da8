#pragma once
#include <memory>
#include <optional>
#include <string>

#include "KZMQTTCFSocketEncoder.h"
#include "KZMQTTSSLSecurityPolicy.h"

// The encoder that checks the server against the policy at the first room to write.
class KZMQTTSSLSecurityPolicyEncoder : public KZMQTTCFSocketEncoder {
 public:
  bool applySSLSecurityPolicy(platform::Stream& stream);
  void streamHandleEvent(platform::Stream& stream, platform::StreamEvent event) override;

  std::shared_ptr<KZMQTTSSLSecurityPolicy> securityPolicy;
  std::optional<std::string> securityDomain;
  bool securityPolicyApplied = false;
};
