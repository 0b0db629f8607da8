// kz request FUNCTION [name=value ...] [--sign name,...] [--cache MODE]: one signed cloud call
// through KZRequest, the handshake first. Prints the decoded reply, or the error.
#include <CLI/CLI.hpp>

#include "KZRequest.h"
#include "KzCommand.h"
#include "KzSession.h"
#include "platform/RunLoop.h"

namespace kz {

namespace {

struct RequestOptions {
  std::string functionId;
  std::vector<std::string> pairs;
  std::vector<std::string> sign;
  std::string cache = "none";
};

// Checks the parameters before the handshake, so a typing error costs no network traffic. The
// call's callbacks then report through the locals below while the run loop turns.
int runRequest(const RequestOptions& o) {
  nlohmann::json params = nlohmann::json::object();
  for (const std::string& pair : o.pairs) {
    // Splits at the first equals sign: "a=b=c" gives the name a and the value "b=c", "a=" gives an
    // empty value, and "=x" is refused. A repeated name keeps its last value.
    auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) return usageError("parameters are name=value, not \"" + pair + "\"");
    params[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  for (const auto& name : o.sign)
    if (!params.contains(name)) return usageError("--sign names \"" + name + "\", which is not a parameter");

  KitSettings settings;
  // The false makes the token optional; without one the request goes out with no login.
  if (auto error = readKitSettings(settings, false)) return printError(*error);
  if (auto error = initialiseKit(settings)) return printError(*error);
  if (!settings.token.empty()) KZRequest::loginWithToken(settings.token);

  bool done = false;
  std::optional<platform::Error> failure;
  // A reply is printed at once, while an error is kept and printed after the loop, where it also
  // decides the exit code.
  auto finish = [&](const nlohmann::json& result, const std::optional<platform::Error>& error) {
    if (error)
      failure = error;
    else
      printResult(result);
    done = true;
  };
  auto cancelled = [&] {
    failure = kzError(kExitFailure, "the request was cancelled");
    done = true;
  };
  if (o.cache == "none") {
    KZRequest::request(o.functionId, params, o.sign, finish, cancelled);
  } else if (o.cache == "get") {
    // This callback carries no error, so failure stays empty on this path.
    KZRequest::requestGetCache(o.functionId, params, o.sign, [&](const nlohmann::json& result) {
      printResult(result);
      done = true;
    });
  } else {
    // The cached reply does not set done, so the loop goes on until the cloud's own answer reaches
    // finish. A successful run therefore prints twice.
    KZRequest::requestGetCacheFirst(
        o.functionId, params, o.sign, [&](const nlohmann::json& cached) { printResult(cached); }, finish);
  }
  // The request's own time-out (30 s for a POST) ends it first; this is only a guard.
  if (!platform::RunLoop::main().runUntil([&] { return done; }, 45))
    return printError(kzError(kExitNetwork, "no answer from the cloud"));
  // It has to happen before returning: main leaves through _Exit as soon as the command is done,
  // and work still queued would be lost.
  finishPendingWork();  // the reply cache is written after the answer
  return failure ? printError(*failure) : 0;
}

}  // namespace

void addRequestCommand(CLI::App& kz, CommandRun& run) {
  auto o = std::make_shared<RequestOptions>();
  auto* cmd = kz.add_subcommand("request", "Send one signed cloud request and print the decoded reply");
  cmd->add_option("FUNCTION", o->functionId, "The functionId, appended to the base URL (user/info...)")->required();
  cmd->add_option("PARAMS", o->pairs, "Request parameters as name=value, sent as text");
  // Each --sign takes one word, split at commas. Without the limit on extra arguments, "--sign
  // lang user/info" would take the function name as a second name to sign.
  cmd->add_option("--sign", o->sign, "Parameters the signature covers besides the common ones")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->type_name("NAME,...");
  // Only these three values get through, so the last branch of runRequest can take anything else
  // to be "first".
  cmd->add_option("--cache", o->cache,
                  "none: ask the cloud (default); get: answer from the reply cache while fresh, else "
                  "ask; first: print the cached reply (or null), then the cloud's")
      ->check(CLI::IsMember({"none", "get", "first"}));
  cmd->footer(R"(
The reply is one JSON line on standard output: {"code","msg","data",...}.
Settings: KZ_BASE_URL, KZ_APP_ID, KZ_APP_KEY (the handshake), KZ_TOKEN (optional: logs the user in).
Example:
  kz request user/info lang=zh --sign lang
  kz request device/list --cache get)");
  cmd->callback([o, &run] { run = [o] { return runRequest(*o); }; });
}

}  // namespace kz
