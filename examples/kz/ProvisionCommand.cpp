// kz provision: one soft-AP exchange; prints the device's MAC and product id, or the failure.
#include <cstdlib>
#include <random>

#include "KZDeviceFindCallbacks.h"
#include "KZSoftAp.h"
#include "KzCommand.h"
#include "platform/Settings.h"

namespace kz {

namespace {
constexpr size_t kMaxWifiField = 63;

std::string randomCheckCode() {
  std::random_device device;
  std::uniform_int_distribution<int> digits(100000, 999999);
  return std::to_string(digits(device));
}
}  // namespace

int runProvision(const Arguments& args) {
  auto ssid = args.option("ssid");
  // The password may come from the environment, so that it never shows in the process list.
  std::optional<std::string> password = args.option("password");
  if (!password) {
    if (const char* env = std::getenv("KZ_WIFI_PASSWORD")) password = env;
  }
  if (!ssid || !password) return usageError("provision needs --ssid and --password (or KZ_WIFI_PASSWORD)");
  std::string checkCode = args.option("check-code").value_or(randomCheckCode());
  // The exchange carries at most 63 bytes of each (a WPA passphrase's limit); a longer one is
  // refused here, before anything is sent, rather than reported as a silent device.
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string&>{"--ssid", *ssid}, {"--password", *password}})
    if (value.size() > kMaxWifiField)
      return printError(platform::Error(
          "kz", -2, {{"msg", std::string(name) + " is longer than 63 bytes: nothing was sent to the device"}}));
  if (ssid->empty()) return printError(platform::Error("kz", -2, {{"msg", "--ssid is empty"}}));
  std::string address;
  if (auto error = broadcastAddress(address)) return printError(*error);
  // The device is told which client provisioned it; a single step has no handshake behind it.
  std::string clientId = args.option("client-id").value_or("");

  std::optional<std::pair<std::string, std::string>> answer;
  KZDeviceFindCallbacks::setSoftApHandler([&](const char* mac, const char* productId) {
    answer = {mac ? mac : "", productId ? productId : ""};
  });
  start_softap_app(address.c_str(), ssid->c_str(), password->c_str(), clientId.c_str(), checkCode.c_str(), "", "");
  KZDeviceFindCallbacks::setSoftApHandler(nullptr);

  if (!answer || (answer->first == "000000000000" && answer->second == "0"))
    return printError(platform::Error("softap", -1, {{"msg", "the device did not answer the soft-AP exchange"}}));
  printResult({{"mac", answer->first}, {"productId", answer->second}, {"checkCode", checkCode}});
  return 0;
}

}  // namespace kz
