// kz control DEVICE_ID KEY=VALUE: brings the broker link up, sends the control command and
// prints the device's snapshot, or the error (for example code 2 "消息发送超时").
#include <cerrno>
#include <cstdlib>

#include "KZDeviceController.h"
#include "KzCommand.h"
#include "KzSession.h"
#include "platform/RunLoop.h"

namespace kz {

namespace {
// VALUE goes out as a JSON number when it reads as one, else as text.
nlohmann::json commandValue(const std::string& text) {
  if (!text.empty()) {
    char* end = nullptr;
    errno = 0;
    long long integer = std::strtoll(text.c_str(), &end, 10);
    if (end && *end == '\0' && errno == 0) return integer;
    end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    if (end && *end == '\0' && errno == 0) return number;
  }
  return text;
}
}  // namespace

int runControl(const Arguments& args) {
  if (args.positional.size() != 2 || args.positional[1].find('=') == std::string::npos)
    return usageError("control needs DEVICE_ID KEY=VALUE");
  const std::string& deviceId = args.positional[0];
  const std::string& pair = args.positional[1];
  std::string key = pair.substr(0, pair.find('='));
  nlohmann::json value = commandValue(pair.substr(pair.find('=') + 1));

  KitSettings settings;
  if (auto error = readKitSettings(settings, true)) return printError(*error);
  if (auto error = initialiseKit(settings)) return printError(*error);
  if (auto error = connectBrokerLink(settings)) return printError(*error);

  auto outcome = sendControl(deviceId, key, value);
  KZDeviceController::sharedController().disconnect();
  if (outcome.error) return printError(*outcome.error);
  printResult(*outcome.snapshot);
  return 0;
}

}  // namespace kz
