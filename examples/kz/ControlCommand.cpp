// kz control DEVICE_ID KEY=VALUE: brings the broker link up, sends the control command and
// prints the device's snapshot, or the error (for example code 2 "消息发送超时").
#include <cctype>
#include <cstdlib>

#include <CLI/CLI.hpp>

#include "KZDeviceController.h"
#include "KzCommand.h"
#include "KzSession.h"
#include "platform/AsciiText.h"

namespace kz {

namespace {

bool isIntegerText(const std::string& text) {
  size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

}  // namespace

// VALUE is a JSON literal when it reads as one (true, false, null, numbers, "quoted text",
// objects, arrays), else plain text. Values that no device could be meant to get are refused:
// infinities, NaN, and integers beyond 64 bits (JSON would read them as inexact decimals).
std::optional<nlohmann::json> commandValue(const std::string& text, std::string& problem) {
  const std::string folded = platform::asciiLowercase(text);
  for (const char* word : {"inf", "+inf", "-inf", "infinity", "+infinity", "-infinity", "nan", "+nan", "-nan"}) {
    if (folded == word) {
      problem = "\"" + text + "\" is not a finite number";
      return std::nullopt;
    }
  }
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) {
    if (isIntegerText(text) && parsed.is_number_float()) {
      problem = "\"" + text + "\" is an integer beyond 64 bits";
      return std::nullopt;
    }
    return parsed;
  }
  char* end = nullptr;
  (void)std::strtod(text.c_str(), &end);
  if (!text.empty() && end && *end == '\0') {
    problem = "\"" + text + "\" is not a finite number";  // reads as a number JSON cannot hold (1e999)
    return std::nullopt;
  }
  return nlohmann::json(text);
}

namespace {

struct ControlOptions {
  std::string deviceId;
  std::string assignment;
};

int runControl(const ControlOptions& o) {
  auto eq = o.assignment.find('=');
  if (eq == std::string::npos || eq == 0) return usageError("the command is KEY=VALUE, not \"" + o.assignment + "\"");
  std::string problem;
  auto value = commandValue(o.assignment.substr(eq + 1), problem);
  if (!value) return usageError(problem);

  KitSettings settings;
  if (auto error = readKitSettings(settings, true)) return printError(*error);
  if (auto error = initialiseKit(settings)) return printError(*error);
  if (auto error = connectBrokerLink(settings)) return printError(*error);

  auto outcome = sendControl(o.deviceId, o.assignment.substr(0, eq), *value);
  // The delivery report ("live/log/send" or "live/log/error") leaves after the answer.
  finishPendingWork();
  KZDeviceController::sharedController().disconnect();
  if (outcome.error) return printError(*outcome.error);
  printResult(*outcome.snapshot);
  return 0;
}

}  // namespace

void addControlCommand(CLI::App& kz, CommandRun& run) {
  auto o = std::make_shared<ControlOptions>();
  auto* cmd = kz.add_subcommand("control", "Send one control command to a device and print its snapshot");
  cmd->add_option("DEVICE_ID", o->deviceId, "The device's id (its \"receiveId\")")->required();
  cmd->add_option("COMMAND", o->assignment,
                  "The attribute and its value: a JSON literal (true, false, null, 12, 1.5, \"text\", {...}) "
                  "or else plain text")
      ->type_name("KEY=VALUE")
      ->required();
  cmd->footer(R"(
Brings the broker link up (KZ_BASE_URL, KZ_APP_ID, KZ_APP_KEY, KZ_TOKEN, KZ_BROKER_CERT), sends
{"command": {KEY: VALUE}, "receiveId": DEVICE_ID} and waits up to 5 s for the device's snapshot.
Example:
  kz control dev-demo-0001 switch=1
  kz control dev-demo-0001 'name="hall lamp"')");
  cmd->callback([o, &run] { run = [o] { return runControl(*o); }; });
}

}  // namespace kz
