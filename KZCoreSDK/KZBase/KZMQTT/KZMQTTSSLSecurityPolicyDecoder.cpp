/*
 * Runs the policy check before the base class sees available bytes; a refusal sets the Failed
 * state and the error first, then the event is still passed on.
 */
#include "KZMQTTSSLSecurityPolicyDecoder.h"

#include "KZMQTTSessionErrors.h"

void KZMQTTSSLSecurityPolicyDecoder::streamHandleEvent(platform::Stream& stream, platform::StreamEvent event) {
  if ((event & platform::StreamEventHasBytesAvailable) && state != Failed && !applySSLSecurityPolicy(stream)) {
    state = Failed;
    error = KZMQTTSessionError(KZMQTTErrorServerNotTrusted,
                               "Unable to apply security policy, the SSL connection is insecure!");
  }
  KZMQTTCFSocketDecoder::streamHandleEvent(stream, event);
}
