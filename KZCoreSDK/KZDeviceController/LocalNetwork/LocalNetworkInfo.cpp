#include "KZLocalNetworkInfo.h"

#include <cstdio>
#include <cstdlib>

#include "KZGateway.h"
#include "platform/NetworkInterfaces.h"
#include "platform/Settings.h"
#include "platform/WifiInfo.h"

std::optional<std::string> KZLocalNetworkInfo::GetWifiName() { return platform::WifiInfo::shared().currentSsid(); }

nlohmann::json KZLocalNetworkInfo::getGatewayIpForCurrentWiFi() {
  nlohmann::json info = nlohmann::json::object();
  const auto name = platform::NetworkInterfaces::deviceInterfaceName();
  const auto addresses = platform::NetworkInterfaces::ipv4Addresses();
  // Inside a private network namespace the broadcast address is a setting (lo has none).
  const auto broadcastSetting = platform::Settings::shared().get("KZ_BROADCAST");
  if (name && addresses) {
    for (const auto& entry : *addresses) {
      if (entry.name != *name) continue;
      std::string broadcast;
      if (broadcastSetting && !broadcastSetting->empty()) {
        broadcast = *broadcastSetting;
      } else if (entry.broadcast) {
        broadcast = platform::NetworkInterfaces::dotted(*entry.broadcast);
      } else {
        continue;
      }
      // A later entry of the same interface overwrites an earlier one.
      info["broadCastIp"] = broadcast;
      info["localIp"] = platform::NetworkInterfaces::dotted(entry.address);
      info["subnetMask"] = platform::NetworkInterfaces::dotted(entry.netmask);
      info["interface"] = entry.name;
    }
  }
  std::string gateway;
  if (uint8_t* bytes = getdefaultgateway()) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    gateway = text;
    std::free(bytes);
  }
  info["ip"] = gateway;
  return info;
}

bool KZLocalNetworkInfo::forceMakeCurrentWifiReachable() { return platform::WifiInfo::shared().markPortalOnline(); }
