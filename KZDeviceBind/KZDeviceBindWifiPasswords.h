#pragma once
// The last password with which the user went on for a Wi-Fi network, kept in the key store (a
// file readable only by the user), never in the user defaults and never in a log.
#include <optional>
#include <string>

// The entry of a network: this prefix followed by the network's name.
inline constexpr const char* kUserDefaults_WIFIPWDPrefix = "kUserDefaults_WIFIPWDPrefix";

class KZDeviceBindWifiPasswords {
 public:
  // The remembered password of the network, or none.
  static std::optional<std::string> password(const std::string& wifiName);
  // Remembers the password for the network, replacing an earlier one; false when the store failed.
  static bool remember(const std::string& wifiName, const std::string& password);
};
