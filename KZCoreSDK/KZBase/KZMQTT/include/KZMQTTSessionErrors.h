/*
 * Gives callers numeric codes for the client's failures and one helper that wraps a code and its
 * text in a platform::Error.
 */
#pragma once
// The MQTT client's own errors: domain "MQTT", the text under the localized-description key.
#include <string>

#include "platform/Error.h"

#include "platform/Export.h"

KZ_API_BEGIN

inline constexpr const char* KZMQTTSessionErrorDomain = "MQTT";

enum KZMQTTSessionErrorCode : int64_t {
  KZMQTTErrorNoConnack = -1,
  KZMQTTErrorEncoderNotReady = -5,
  KZMQTTErrorDroppingOutgoingMessage = -6,
  // Has the same value as the enumerator above, so one switch can't list both as cases.
  KZMQTTErrorNoResponse = -6,
  KZMQTTErrorIllegalMessage = -7,
  KZMQTTErrorClosedWithoutConnack = -8,
  KZMQTTErrorTLSSettingsRefused = -9810,
  KZMQTTErrorServerNotTrusted = -9807,
};

inline platform::Error KZMQTTSessionError(int64_t code, const std::string& text) {
  return platform::Error(KZMQTTSessionErrorDomain, code, {{platform::kLocalizedDescriptionKey, text}});
}

KZ_API_END
