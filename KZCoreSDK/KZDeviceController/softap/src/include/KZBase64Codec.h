#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding) over caller buffers; nothing is allocated
// and no terminating zero is written.
#include <stdint.h>

#include "platform/Export.h"

KZ_API_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

// Needs 4 * ceil(length / 3) characters of output; answers the characters written.
uint32_t base64_encode(const uint8_t* input, uint32_t length, char* output);
// Stops at the first "=" or at length; any other character outside the alphabet fails the call
// with 0. Needs 3 * ceil(length / 4) bytes of output; answers the bytes decoded.
uint32_t base64_decode(const char* input, uint32_t length, uint8_t* output);

#ifdef __cplusplus
}
#endif

KZ_API_END
