#include "KZMQTTSSLSecurityPolicyDecoder.h"

#include "KZMQTTSessionErrors.h"

bool KZMQTTSSLSecurityPolicyDecoder::applySSLSecurityPolicy(platform::Stream& stream) {
  if (!securityPolicy || securityPolicyApplied) return true;
  auto trust = stream.peerTrust();
  if (!trust) return false;
  securityPolicyApplied = securityPolicy->evaluateServerTrust(*trust, securityDomain);
  return securityPolicyApplied;
}

void KZMQTTSSLSecurityPolicyDecoder::streamHandleEvent(platform::Stream& stream, platform::StreamEvent event) {
  if ((event & platform::StreamEventHasBytesAvailable) && state != Failed && !applySSLSecurityPolicy(stream)) {
    state = Failed;
    error = KZMQTTSessionError(KZMQTTErrorServerNotTrusted,
                               "Unable to apply security policy, the SSL connection is insecure!");
  }
  KZMQTTCFSocketDecoder::streamHandleEvent(stream, event);
}
