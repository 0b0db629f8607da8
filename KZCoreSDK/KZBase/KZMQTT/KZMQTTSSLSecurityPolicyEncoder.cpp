#include "KZMQTTSSLSecurityPolicyEncoder.h"

#include "KZMQTTSessionErrors.h"

bool KZMQTTSSLSecurityPolicyEncoder::applySSLSecurityPolicy(platform::Stream& stream) {
  if (!securityPolicy || securityPolicyApplied) return true;
  auto trust = stream.peerTrust();
  if (!trust) return false;
  securityPolicyApplied = securityPolicy->evaluateServerTrust(*trust, securityDomain);
  return securityPolicyApplied;
}

void KZMQTTSSLSecurityPolicyEncoder::streamHandleEvent(platform::Stream& stream, platform::StreamEvent event) {
  if ((event & platform::StreamEventHasSpaceAvailable) && state != Failed && !applySSLSecurityPolicy(stream)) {
    state = Failed;
    error = KZMQTTSessionError(KZMQTTErrorServerNotTrusted,
                               "Unable to apply security policy, the SSL connection is insecure!");
    // Reported as a failure of the connection: left silent, the session would wait for an
    // open that never comes.
    if (delegate) delegate->encoderDidFailWithError(*this, error);
    return;
  }
  KZMQTTCFSocketEncoder::streamHandleEvent(stream, event);
}
