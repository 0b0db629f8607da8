#include "KZDeviceBindWifiPasswords.h"

#include "platform/Keychain.h"

namespace {
// Entries are found by (service, account): the entry name is the service, the module the account.
constexpr const char* kAccount = "KZDeviceBind";
std::string service(const std::string& wifiName) { return std::string(kUserDefaults_WIFIPWDPrefix) + wifiName; }
}  // namespace

std::optional<std::string> KZDeviceBindWifiPasswords::password(const std::string& wifiName) {
  return platform::KeychainStore::shared()->password(service(wifiName), kAccount);
}

bool KZDeviceBindWifiPasswords::remember(const std::string& wifiName, const std::string& password) {
  auto store = platform::KeychainStore::shared();
  auto status = store->updatePassword(service(wifiName), kAccount, password);
  if (status == platform::KeychainStatus::ItemNotFound)
    status = store->addPassword(service(wifiName), kAccount, password);
  return status == platform::KeychainStatus::Success;
}
