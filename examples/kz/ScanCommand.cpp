// kz scan: one LAN scan (a CoAP broadcast to UDP port 5683); each answering device as one
// JSON line.
#include <algorithm>
#include <cctype>
#include <set>

#include <CLI/CLI.hpp>

#include "KZDevFind.h"
#include "KZDeviceFindCallbacks.h"
#include "KZLocalNetworkInfo.h"
#include "KzCommand.h"
#include "platform/JsonLimits.h"

namespace kz {

namespace {

struct ScanOptions {
  std::string productId;
  std::string mac;
  int32_t type = 1;
};

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

// Devices read the product id and MAC of the request as hints and may answer anyway (the
// simulated one does): the filter here is what makes the options mean what they say.
bool wanted(const nlohmann::json& device, const ScanOptions& o) {
  if (!device.is_object()) return o.productId.empty() && o.mac.empty();
  auto text = [&](const char* key) {
    auto it = device.find(key);
    return it != device.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (!o.productId.empty() && text("productId") != o.productId) return false;
  if (!o.mac.empty() && upper(text("mac")) != upper(o.mac)) return false;
  return true;
}

int runScan(const ScanOptions& o) {
  const std::string address = KZLocalNetworkInfo::broadcastAddress();
  // A device may answer more than once: print each distinct answer once.
  std::set<std::string> seen;
  KZDeviceFindCallbacks::setDevFindHandler([&](int32_t code, const char* text) {
    if (code != 0 || !text || !seen.insert(text).second) return;
    auto device = platform::parseJsonBounded(text);
    if (device.is_discarded()) device = nlohmann::json{{"payload", text}};
    if (wanted(device, o)) printResult(device);
  });
  // The scan blocks for about two seconds and always ends with its end report.
  const int sent = send_devfind_type(address.c_str(), o.type, o.productId.c_str(), upper(o.mac).c_str());
  KZDeviceFindCallbacks::setDevFindHandler(nullptr);
  if (sent != 0)
    return printError(kzError(
        kExitNetwork, "the scan request could not be sent to " + address + " (see KZ_BROADCAST and KZ_INTERFACE)"));
  return 0;
}

}  // namespace

void addScanCommand(CLI::App& kz, CommandRun& run) {
  auto o = std::make_shared<ScanOptions>();
  auto* cmd = kz.add_subcommand("scan", "Find devices on the local network by one CoAP broadcast scan");
  cmd->add_option("--product-id", o->productId,
                  "Look for devices of this product id: sent in the request, and only devices that answer "
                  "with it are listed");
  cmd->add_option("--mac", o->mac,
                  "Look for the device with this MAC (12 hexadecimal digits, any case): sent in the request, "
                  "and only that device is listed");
  cmd->add_option("--type", o->type, "The scan type carried in the request (the kit's own finding uses 1)")
      ->check(CLI::Range(0, 255));
  cmd->footer(R"(
Broadcasts to KZ_BROADCAST, else to the broadcast address of KZ_INTERFACE (else of the first
wireless interface), else to 255.255.255.255, and lists the answers of about two seconds, one
JSON object a line. It broadcasts: never point it at a network you do not own.
Example:
  KZ_BROADCAST=127.255.255.255 kz scan --product-id 1001)");
  cmd->callback([o, &run] { run = [o] { return runScan(*o); }; });
}

}  // namespace kz
