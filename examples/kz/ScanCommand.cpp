// kz scan: one LAN scan; each answering device as one JSON line.
#include <set>

#include "KZDevFind.h"
#include "KZDeviceFindCallbacks.h"
#include "KzCommand.h"
#include "platform/JsonLimits.h"
#include "platform/Settings.h"

namespace kz {

int runScan(const Arguments& args) {
  std::string productId = args.option("product-id").value_or("");
  std::string mac = args.option("mac").value_or("");
  int32_t scanType = 1;
  if (auto t = args.option("type")) {
    try {
      scanType = std::stoi(*t);
    } catch (...) {
      return usageError("--type takes a number");
    }
  }
  std::string address;
  if (auto error = broadcastAddress(address)) return printError(*error);

  // A device may answer more than once: print each distinct answer once.
  std::set<std::string> seen;
  KZDeviceFindCallbacks::setDevFindHandler([&](int32_t code, const char* text) {
    if (code != 0 || !text || !seen.insert(text).second) return;
    auto device = platform::parseJsonBounded(text);
    printResult(device.is_discarded() ? nlohmann::json{{"payload", text}} : device);
  });
  // The scan blocks for about two seconds and always ends with its end report.
  send_devfind_type(address.c_str(), scanType, productId.c_str(), mac.c_str());
  KZDeviceFindCallbacks::setDevFindHandler(nullptr);
  return 0;
}

}  // namespace kz
