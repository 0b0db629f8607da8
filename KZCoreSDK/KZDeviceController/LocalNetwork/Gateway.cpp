/*
 * Looks up IPv4 gateway addresses in the route table through two independent C functions: one
 * accepts a gateway from any route, the other only from a default route on the device's interface.
 */
#include "KZGateway.h"

#include <cstdlib>
#include <cstring>

#include "platform/NetworkInterfaces.h"

// The caller must free() the four bytes; they stay zero when no gateway is found, and null means
// the allocation failed.
extern "C" uint8_t* getdefaultgateway(void) {
  auto* answer = static_cast<uint8_t*>(std::calloc(4, 1));
  if (!answer) return nullptr;
  const auto routes = platform::NetworkInterfaces::ipv4Routes();
  if (!routes) return answer;
  // Every gateway route overwrites the previous one: the last one listed wins.
  for (const auto& route : *routes) {
    if (route.gateway) std::memcpy(answer, route.gateway->data(), 4);
  }
  return answer;
}

// Returns 0 on a match, else -1 with `*gateway` untouched; a null `gateway` just tests for one.
extern "C" int getLocalIP(uint32_t* gateway) {
  const auto routes = platform::NetworkInterfaces::ipv4Routes();
  const auto name = platform::NetworkInterfaces::deviceInterfaceName();
  if (!routes || !name) return -1;
  const unsigned index = platform::NetworkInterfaces::indexOf(*name);
  int result = -1;
  for (const auto& route : *routes) {
    if (route.gateway && route.prefixLength == 0 && index != 0 && route.interfaceIndex == index) {
      if (gateway) std::memcpy(gateway, route.gateway->data(), 4);
      result = 0;
    }
  }
  return result;
}
