#pragma once
// The socket transport that applies a server-trust policy once the TLS handshake is done and
// before any MQTT byte is written or read.
#include <memory>

#include "KZMQTTCFSocketTransport.h"
#include "KZMQTTSSLSecurityPolicy.h"

#include "platform/Export.h"

KZ_API_BEGIN

class KZMQTTSSLSecurityPolicyTransport : public KZMQTTCFSocketTransport {
 public:
  std::shared_ptr<KZMQTTSSLSecurityPolicy> securityPolicy;

 protected:
  platform::TLSSettings tlsSettings() const override;
  std::shared_ptr<KZMQTTCFSocketEncoder> makeEncoder() override;
  std::shared_ptr<KZMQTTCFSocketDecoder> makeDecoder() override;
};

KZ_API_END
