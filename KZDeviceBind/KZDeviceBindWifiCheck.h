#pragma once
// The checks of the Wi-Fi step of the add-device screen, in the order the user meets them: the
// phone's network, the password, then the product help that the next screens need.
#include <optional>
#include <string>

inline constexpr const char* kNotice_NoWifi = "请链接可联网WI-FI";
inline constexpr const char* kNotice_PasswordTooShort = "wifi密码不能低于八位";
// WPA takes a pass phrase of 8 to 63 bytes; the soft-AP exchange carries at most 63.
inline constexpr const char* kNotice_PasswordTooLong = "wifi密码不能超过63个字节";
// Only the soft-AP exchange hands the device a network's settings; on the other road the device
// joins by itself, which an open network (no password) cannot be set up for here.
inline constexpr const char* kNotice_OpenNetworkUnsupported = "该设备不支持连接无密码的Wi-Fi";
inline constexpr const char* kNotice_InvalidCategory = "无效的设备分类";

struct KZDeviceBindWifiInput {
  std::optional<std::string> wifiName;
  std::optional<std::string> password;
  std::optional<std::string> configKey;
  std::optional<std::string> productId;
  // The device is given the network's settings over its access point, so an open network
  // (the empty password) can be set up.
  bool softAp = false;
};

// Password lengths count bytes of UTF-8, as the access point and WPA do.
inline constexpr size_t kWifiPasswordMinBytes = 8;
inline constexpr size_t kWifiPasswordMaxBytes = 63;

// The notice of the first check that fails, or none when the step may go on.
std::optional<std::string> KZDeviceBindCheckWifiInput(const KZDeviceBindWifiInput& input);
