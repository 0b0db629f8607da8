/*
 * Gives the stream settings, encoder and decoder of a TLS connection one shared policy, with the
 * host name the server is checked against. Once a policy is set the stream no longer validates the
 * chain itself; a plain connection gets the same classes without either value.
 */
#include "KZMQTTSSLSecurityPolicyTransport.h"

#include "KZMQTTSSLSecurityPolicyDecoder.h"
#include "KZMQTTSSLSecurityPolicyEncoder.h"

platform::TLSSettings KZMQTTSSLSecurityPolicyTransport::tlsSettings() const {
  platform::TLSSettings settings = KZMQTTCFSocketTransport::tlsSettings();
  // With a policy the policy decides after the handshake; without one the stream validates.
  if (securityPolicy) settings.validatesCertificateChain = false;
  return settings;
}

std::shared_ptr<KZMQTTCFSocketEncoder> KZMQTTSSLSecurityPolicyTransport::makeEncoder() {
  auto encoder = std::make_shared<KZMQTTSSLSecurityPolicyEncoder>();
  if (tls) {
    encoder->securityPolicy = securityPolicy;
    encoder->securityDomain = host;
  }
  return encoder;
}

std::shared_ptr<KZMQTTCFSocketDecoder> KZMQTTSSLSecurityPolicyTransport::makeDecoder() {
  auto decoder = std::make_shared<KZMQTTSSLSecurityPolicyDecoder>();
  if (tls) {
    decoder->securityPolicy = securityPolicy;
    decoder->securityDomain = host;
  }
  return decoder;
}
