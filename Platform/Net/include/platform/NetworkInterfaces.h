#pragma once
// The host's IPv4 interface facts (getifaddrs) and routing table (an rtnetlink dump), and the
// name of the interface that device provisioning works on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

using IPv4Address = std::array<uint8_t, 4>;  // network byte order

struct InterfaceAddress {
  std::string name;
  IPv4Address address{};
  IPv4Address netmask{};
  std::optional<IPv4Address> broadcast;
};

struct Route {
  IPv4Address destination{};  // 0.0.0.0 for the default route
  uint8_t prefixLength = 0;
  std::optional<IPv4Address> gateway;
  unsigned interfaceIndex = 0;
  uint32_t metric = 0;  // RTA_PRIORITY
  uint32_t table = 0;   // RT_TABLE_MAIN (254) for the main table
};

class NetworkInterfaces {
 public:
  // Every IPv4 address of every interface; none when the list cannot be read.
  static std::optional<std::vector<InterfaceAddress>> ipv4Addresses();
  // The IPv4 unicast routes of every table, in the kernel's order; none when unreadable.
  static std::optional<std::vector<Route>> ipv4Routes();
  // Reads the routes out of rtnetlink messages (exposed for tests); none when malformed.
  static std::optional<std::vector<Route>> parseRouteDump(const uint8_t* data, size_t length);

  // The interface provisioning talks through: the KZ_INTERFACE setting, else the first
  // wireless interface; none when neither exists.
  static std::optional<std::string> deviceInterfaceName();
  // 0 when there is no such interface.
  static unsigned indexOf(const std::string& name);

  static std::string dotted(const IPv4Address& address);
};

}  // namespace platform

KZ_API_END
