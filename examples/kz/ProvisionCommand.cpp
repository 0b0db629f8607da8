// kz provision: one soft-AP exchange; prints the device's MAC and product id, or the failure.
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include <CLI/CLI.hpp>

#include "KZDeviceFindCallbacks.h"
#include "KZLocalNetworkInfo.h"
#include "KZSoftAp.h"
#include "KzCommand.h"
#include "platform/ErrnoText.h"
#include "platform/NetworkInterfaces.h"

namespace kz {

namespace {

// Counted in bytes, as std::string::size does: a name of 21 three-byte UTF-8 characters just fits,
// one of 22 does not.
constexpr size_t kMaxWifiField = 63;

// The optional fields keep "not given" apart from a given value: a missing password is looked up
// in the environment, and a missing check code is drawn at random.
struct ProvisionOptions {
  std::string ssid;
  std::optional<std::string> password;
  std::optional<std::string> checkCode;
  std::string clientId;
};

// The range starts at 100000 so that the text has six digits without padding.
std::string randomCheckCode() {
  std::random_device device;
  std::uniform_int_distribution<int> digits(100000, 999999);
  return std::to_string(digits(device));
}

// Why the exchange could not even send: the kit ties its socket to the provisioning interface
// and sends nothing when it cannot. Answers nothing when a socket can be tied.
std::optional<platform::Error> provisioningInterfaceProblem() {
  auto name = platform::NetworkInterfaces::deviceInterfaceName();
  if (!name) return kzError(kExitSettings, "no provisioning interface: set KZ_INTERFACE (no wireless interface found)");
  // Index 0 stands for a name that no interface has.
  if (platform::NetworkInterfaces::indexOf(*name) == 0)
    return kzError(kExitSettings, "the provisioning interface \"" + *name + "\" does not exist (KZ_INTERFACE)");
  // A probe only: the socket is tied to the interface the way the exchange needs it, then closed
  // without sending.
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return kzError(kExitNetwork, std::string("cannot make a UDP socket: ") + platform::errnoText(errno));
  int rc = ::setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, name->c_str(), socklen_t(name->size()));
  // Saved before close, which may overwrite errno.
  int error = errno;
  ::close(sock);
  if (rc != 0)
    return kzError(kExitNetwork,
                   "cannot tie a socket to the interface \"" + *name + "\": " + platform::errnoText(error));
  return std::nullopt;
}

// Refuses bad input first, then runs the exchange, and looks for a cause only if no answer came.
// The answer is read straight after start_softap_app, so this relies on the handler having been
// called by the time that returns.
int runProvision(const ProvisionOptions& o) {
  std::optional<std::string> password = o.password;
  // The password may come from the environment, so that it never shows in the process list.
  if (!password)
    // NOLINTNEXTLINE(concurrency-mt-unsafe): kz never changes its environment
    if (const char* env = std::getenv("KZ_WIFI_PASSWORD")) password = env;
  if (!password) return usageError("provision needs --password or KZ_WIFI_PASSWORD");
  const std::string checkCode = o.checkCode.value_or(randomCheckCode());
  // The exchange carries at most 63 bytes of each (a WPA passphrase's limit): a longer one is
  // refused here, before anything is sent, rather than reported as a silent device.
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string&>{"--ssid", o.ssid}, {"--password", *password}})
    if (value.size() > kMaxWifiField)
      return printError(
          kzError(kExitUsage, std::string(name) + " is longer than 63 bytes: nothing was sent to the device"));
  const std::string address = KZLocalNetworkInfo::broadcastAddress();
  if (auto problem = broadcastProblem(address)) return printError(*problem);

  std::optional<std::pair<std::string, std::string>> answer;
  // The handler writes to a local variable by reference, so it is taken out again right after the
  // exchange, before this function can return.
  KZDeviceFindCallbacks::setSoftApHandler([&](const char* mac, const char* productId) {
    answer = {mac ? mac : "", productId ? productId : ""};
  });
  start_softap_app(address.c_str(), o.ssid.c_str(), password->c_str(), o.clientId.c_str(), checkCode.c_str(), "", "");
  KZDeviceFindCallbacks::setSoftApHandler(nullptr);

  // A MAC of twelve zeros together with product id "0" counts as no answer. Both must match: zeros
  // with product id "1001" would still be printed as a result.
  if (!answer || (answer->first == "000000000000" && answer->second == "0")) {
    // Tells a local cause (no interface, or a socket that cannot be tied) from a silent device, so
    // that the exit code points to the right side.
    if (auto problem = provisioningInterfaceProblem()) return printError(*problem);
    return printError(kzError(kExitDeviceSilent, "the device did not answer the soft-AP exchange at " + address));
  }
  // The check code is printed as well because it may have been drawn here, and the caller has no
  // other way to learn it.
  printResult({{"mac", answer->first}, {"productId", answer->second}, {"checkCode", checkCode}});
  return 0;
}

}  // namespace

// The options live in a shared pointer because the parser and the stored command use them after
// this function has returned.
void addProvisionCommand(CLI::App& kz, CommandRun& run) {
  auto o = std::make_shared<ProvisionOptions>();
  auto* cmd = kz.add_subcommand("provision", "Give a device the Wi-Fi settings over its own access point (soft-AP)");
  // required() only asks that the option is there; the check also refuses --ssid "".
  cmd->add_option("--ssid", o->ssid, "Name of the Wi-Fi network the device is to join")
      ->required()
      ->check([](const std::string& v) { return v.empty() ? std::string("the SSID is empty") : std::string(); });
  cmd->add_option_function<std::string>(
         "--password", [o](const std::string& v) { o->password = v; },
         "Its password (prefer KZ_WIFI_PASSWORD in the environment: flags show in the process list)")
      ->check([](const std::string& v) { return v.empty() ? std::string("the password is empty") : std::string(); });
  cmd->add_option_function<std::string>(
         "--check-code", [o](const std::string& v) { o->checkCode = v; },
         "The one-time check code the device reports to the cloud (digits; default: six random digits)")
      ->check([](const std::string& v) {
        // The code stays text, so leading zeros are kept: "0123" is sent as four digits.
        bool digits = !v.empty() && v.size() <= 7 &&
                      std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
        return digits ? std::string() : std::string("the check code is 1 to 7 digits");
      });
  cmd->add_option("--client-id", o->clientId, "The client id the device is told (default: empty)");
  cmd->footer(R"(
Sends to KZ_BROADCAST, else to the broadcast address of KZ_INTERFACE, with the socket tied to
KZ_INTERFACE (else the first wireless interface), and prints {"mac","productId","checkCode"}.
It broadcasts: never point it at a network you do not own.
Example:
  KZ_WIFI_PASSWORD=... kz provision --ssid home --check-code 123456)");
  // Parsing only stores the command. main runs it after the settings flags have been applied, so
  // the exchange sees values such as --broadcast wherever they stood on the command line.
  cmd->callback([o, &run] { run = [o] { return runProvision(*o); }; });
}

}  // namespace kz
