/*
 * Runs the checks one after another and returns at the first failure, so the user sees one notice
 * at a time.
 */
#include "KZDeviceBindWifiCheck.h"

namespace {
bool empty(const std::optional<std::string>& text) { return !text || text->empty(); }
}  // namespace

std::optional<std::string> KZDeviceBindCheckWifiInput(const KZDeviceBindWifiInput& input) {
  if (empty(input.wifiName)) return std::string(kNotice_NoWifi);
  const std::string password = input.password.value_or("");
  // A missing password counts as empty. Three characters of 3 bytes each make 9 and pass the
  // minimum.
  if (password.empty()) {
    if (!input.softAp) return std::string(kNotice_OpenNetworkUnsupported);
  } else if (password.size() < kWifiPasswordMinBytes) {
    return std::string(kNotice_PasswordTooShort);
  } else if (password.size() > kWifiPasswordMaxBytes) {
    return std::string(kNotice_PasswordTooLong);
  }
  if (empty(input.configKey) || empty(input.productId)) return std::string(kNotice_InvalidCategory);
  return std::nullopt;
}
