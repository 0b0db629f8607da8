// kz request FUNCTION [name=value ...] [--sign name,...] [--cache MODE]: one signed cloud call
// through KZRequest, the handshake first when needed. Prints the decoded reply, or the error.
//   --cache none   an ordinary request (the default)
//   --cache get    answered from the reply cache when it holds a young enough reply
//   --cache first  the cached reply (or null) first, then the cloud's reply: two lines
#include <sstream>

#include "KZRequest.h"
#include "KzCommand.h"
#include "KzSession.h"
#include "platform/RunLoop.h"

namespace kz {

namespace {

std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream in(text);
  for (std::string name; std::getline(in, name, ',');)
    if (!name.empty()) names.push_back(name);
  return names;
}

}  // namespace

int runRequest(const Arguments& args) {
  if (args.positional.empty()) return usageError("request needs a FUNCTION");
  const std::string& functionId = args.positional[0];
  nlohmann::json params = nlohmann::json::object();
  for (size_t i = 1; i < args.positional.size(); ++i) {
    const std::string& pair = args.positional[i];
    auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) return usageError("parameters are name=value");
    params[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  std::vector<std::string> sign = splitNames(args.option("sign").value_or(""));
  std::string mode = args.option("cache").value_or("none");
  if (mode != "none" && mode != "get" && mode != "first") return usageError("--cache is none, get or first");

  KitSettings settings;
  if (auto error = readKitSettings(settings, false)) return printError(*error);
  std::optional<bool> ready;
  KZRequest::getReadyWithAppId(settings.appId, settings.appKey, [&](bool ok) { ready = ok; });
  if (!platform::RunLoop::main().runUntil([&] { return ready.has_value(); }, 40) || !*ready)
    return printError(platform::Error("kz", -4, {{"msg", "the initialisation handshake failed"}}));
  if (!settings.token.empty()) KZRequest::loginWithToken(settings.token);

  bool done = false;
  std::optional<platform::Error> failure;
  auto finish = [&](const nlohmann::json& result, const std::optional<platform::Error>& error) {
    if (error)
      failure = error;
    else
      printResult(result);
    done = true;
  };
  auto cancelled = [&] {
    failure = platform::Error("kz", -7, {{"msg", "the request was cancelled"}});
    done = true;
  };
  if (mode == "none") {
    KZRequest::request(functionId, params, sign, finish, cancelled);
  } else if (mode == "get") {
    KZRequest::requestGetCache(functionId, params, sign, [&](const nlohmann::json& result) {
      printResult(result);
      done = true;
    });
  } else {
    KZRequest::requestGetCacheFirst(
        functionId, params, sign, [&](const nlohmann::json& cached) { printResult(cached); }, finish);
  }
  // The request's own time-out (30 s for a POST) ends it first; this is only a guard.
  if (!platform::RunLoop::main().runUntil([&] { return done; }, 45))
    return printError(platform::Error("kz", -6, {{"msg", "no answer from the cloud"}}));
  return failure ? printError(*failure) : 0;
}

}  // namespace kz
