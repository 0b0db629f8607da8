#pragma once
// Soft-AP provisioning: hands a new device the home Wi-Fi settings over the device's own
// access point (secp256k1 key exchange, then AES-128-CBC + Base64 JSON over UDP), and reports
// the device's MAC and product id through softap_callback. Blocks for the whole exchange.
#include <stdint.h>

#include "platform/Export.h"

KZ_API_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

extern const int32_t SOFTAP_PORT;  // 5658

// Calls softap_callback exactly once before it returns: the device's mac and product_id,
// or "000000000000" and "0" when the exchange failed.
void start_softap_app(const char* addr, const char* ssid, const char* password, const char* clientId,
                      const char* checkCode, const char* domain, const char* crt);

// The three steps of the exchange, over the module state that start_softap_app sets up.
int app_step0(void);  // 1: the device's public key arrived and the shared key is made
int app_step1(void);  // 2: the device answered the settings (and the report is made)
void app_step2(void);

// Result of one exchange; its body belongs to the device controller (KZDeviceFindCallbacks.h).
void softap_callback(const char* mac, const char* productId);

#ifdef __cplusplus
}
#endif

KZ_API_END
