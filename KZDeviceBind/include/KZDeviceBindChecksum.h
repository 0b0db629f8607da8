#pragma once
/* The checksum of a device's access-point name, for host applications that build or check such
 * names themselves: an access point is named "smart-" + product id + two lower-case hexadecimal
 * digits, the 8-bit sum of all bytes of the name before them. */
#include <stdint.h>

#include "platform/Export.h"

#ifdef __cplusplus
extern "C" {
#endif

KZ_API_BEGIN

/* The sum of the first `length` bytes modulo 256; 0 for a length of 0 (nothing is read). */
uint8_t get_checksum(const uint8_t* data, uint32_t length);

/* Writes `value` as two lower-case hexadecimal digits, high nibble first, into out[0] and
 * out[1]; writes no terminator. */
void hex2ascii(uint8_t value, char* out);

KZ_API_END

#ifdef __cplusplus
}
#endif
