#pragma once
// AES-128 for the device-side provisioning library: single blocks (ECB) and CBC buffers
// with PKCS#7 padding. The key schedule and the chaining block are kept between calls,
// as the device firmware's own library does: an operation given no key reuses the last one,
// and a CBC operation given no initialisation vector chains on from the previous call.
// Calls are serialised, so threads never mix each other's key or chaining state.
#include <stdint.h>

#include "platform/Export.h"

KZ_API_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

void AES128_ECB_encrypt(const uint8_t* input, const uint8_t* key, uint8_t* output);
void AES128_ECB_decrypt(const uint8_t* input, const uint8_t* key, uint8_t* output);

// Writes length + 16 - length % 16 bytes (PKCS#7) and answers that count.
uint32_t AES128_CBC_encrypt_buffer(uint8_t* output, const uint8_t* input, uint32_t length, const uint8_t* key,
                                   const uint8_t* iv);
// Writes all decrypted bytes (padding included) and answers length less the last byte's value.
// A length that is 0 or not a multiple of 16 answers 0 and writes nothing.
uint32_t AES128_CBC_decrypt_buffer(uint8_t* output, const uint8_t* input, uint32_t length, const uint8_t* key,
                                   const uint8_t* iv);

#ifdef __cplusplus
}
#endif

KZ_API_END
