/*
 * Gathers the IPv4 addressing of the host's provisioning interface and its gateway into one JSON
 * object, and picks a broadcast address from it. A broadcast setting takes precedence over what
 * the interface reports, both when the object is filled and when the address is picked. The Wi-Fi
 * name and the portal request pass straight through to the platform's shared Wi-Fi object.
 */
#include "KZLocalNetworkInfo.h"

#include <cstdio>
#include <cstdlib>

#include "KZGateway.h"
#include "KZLog.h"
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
        // An entry with neither a setting nor its own broadcast address is skipped whole, so its
        // local address and netmask are not reported either.
        continue;
      }
      // A later entry of the same interface overwrites an earlier one.
      info["broadCastIp"] = broadcast;
      info["localIp"] = platform::NetworkInterfaces::dotted(entry.address);
      info["subnetMask"] = platform::NetworkInterfaces::dotted(entry.netmask);
      info["interface"] = entry.name;
      KZLOG(3, "broadcast address--%@", info["broadCastIp"]);
      KZLOG(3, "local device ip--%@", info["localIp"]);
      KZLOG(3, "netmask--%@", info["subnetMask"]);
      KZLOG(3, "interface--%@", info["interface"]);
    }
  }
  std::string gateway;
  if (uint8_t* bytes = getdefaultgateway()) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    gateway = text;
    std::free(bytes);
  }
  // Written even when no gateway was obtained, so "ip" is present in each result but may be empty.
  info["ip"] = gateway;
  return info;
}

std::string KZLocalNetworkInfo::broadcastAddress() {
  if (auto setting = platform::Settings::shared().get("KZ_BROADCAST"); setting && !setting->empty()) return *setting;
  auto info = getGatewayIpForCurrentWiFi();
  auto it = info.find("broadCastIp");
  if (it != info.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  return "255.255.255.255";
}

bool KZLocalNetworkInfo::forceMakeCurrentWifiReachable() { return platform::WifiInfo::shared().markPortalOnline(); }
