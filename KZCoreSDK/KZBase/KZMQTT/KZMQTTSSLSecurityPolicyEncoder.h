#pragma once
#include "KZMQTTCFSocketEncoder.h"
#include "KZMQTTSSLPolicyCheck.h"

// The encoder that checks the server against the policy at the first room to write.
class KZMQTTSSLSecurityPolicyEncoder : public KZMQTTCFSocketEncoder, public KZMQTTSSLPolicyCheck {
 public:
  void streamHandleEvent(platform::Stream& stream, platform::StreamEvent event) override;
};
