#pragma once
// Default-gateway lookups over the routing table.
#include <stdint.h>

#include "platform/Export.h"

KZ_API_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

// A newly allocated 4-byte IPv4 address (network byte order), released with free(): the gateway
// of the last IPv4 route that has one, or 0.0.0.0 when the table cannot be read.
// NULL only when even those 4 bytes cannot be allocated.
uint8_t* getdefaultgateway(void);
// Stores the gateway of the default route through the provisioning interface (network byte
// order) and answers 0; answers -1 when there is none. Despite its name it is not our address.
int getLocalIP(uint32_t* gateway);

#ifdef __cplusplus
}
#endif

KZ_API_END
