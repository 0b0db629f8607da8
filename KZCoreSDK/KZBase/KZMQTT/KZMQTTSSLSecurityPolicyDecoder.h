#pragma once
#include "KZMQTTCFSocketDecoder.h"
#include "KZMQTTSSLPolicyCheck.h"

// The decoder that checks the server against the policy before it reads a byte.
class KZMQTTSSLSecurityPolicyDecoder : public KZMQTTCFSocketDecoder, public KZMQTTSSLPolicyCheck {
 public:
  void streamHandleEvent(platform::Stream& stream, platform::StreamEvent event) override;
};
