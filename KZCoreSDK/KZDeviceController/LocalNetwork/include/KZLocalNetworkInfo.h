#pragma once
// Which Wi-Fi network the host is on and where to broadcast on it. The provisioning interface
// is the KZ_INTERFACE setting, else the first wireless interface; KZ_BROADCAST, when set,
// replaces the interface's broadcast address.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Export.h"

KZ_API_BEGIN

class KZLocalNetworkInfo {
 public:
  // The SSID of the joined Wi-Fi network; none when there is no interface or network.
  static std::optional<std::string> GetWifiName();
  // {"broadCastIp", "localIp", "subnetMask", "interface", "ip"}, all texts; the first four are
  // absent when the interface list cannot be read or holds no IPv4 entry for the interface.
  static nlohmann::json getGatewayIpForCurrentWiFi();
  // Where provisioning and the LAN scan broadcast: KZ_BROADCAST when set, else the interface's
  // "broadCastIp", else "255.255.255.255".
  static std::string broadcastAddress();
  // Asks the platform to treat the current network's captive portal as passed.
  static bool forceMakeCurrentWifiReachable();
};

KZ_API_END
