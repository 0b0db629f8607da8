#pragma once
// Facts about the host's Wi-Fi: its wireless interfaces and the network (SSID) the first one
// is joined to, read over nl80211. Tests install a fake in place of the hardware.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class WifiInfo {
 public:
  struct Fake {
    std::vector<std::string> interfaces;  // wireless interface names, first one first
    std::optional<std::string> ssid;      // none: not joined
    bool portalOnlineAccepted = true;
  };

  static WifiInfo& shared();

  std::vector<std::string> wirelessInterfaces() const;
  // The SSID the first wireless interface is joined to; none without interface or network.
  std::optional<std::string> currentSsid() const;
  // Asks the platform to treat the current network's captive portal as passed. Linux has no
  // such service, so only a fake can accept it.
  bool markPortalOnline() const;

  void setFake(std::optional<Fake> fake);

 private:
  WifiInfo() = default;
  mutable std::mutex mutex_;
  std::optional<Fake> fake_;
};

}  // namespace platform

KZ_API_END
