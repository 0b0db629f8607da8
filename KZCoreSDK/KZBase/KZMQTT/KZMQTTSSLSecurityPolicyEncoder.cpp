#include "KZMQTTSSLSecurityPolicyEncoder.h"

#include "KZMQTTSessionErrors.h"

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
