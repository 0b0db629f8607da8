#include "RequestSetup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "KZExceptionManager.h"
#include "KZNetworkReachabilityManager.h"
#include "KZUtils.h"
#include "KZUtilsFunctions.h"
#include "platform/Clock.h"
#include "platform/Digest.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace {

// The version of this library, sent as sdkVersion.
constexpr const char* kSDKVersion = "1.0.0";
// Where the vendor cloud answers unless KZ_BASE_URL or the host says otherwise.
constexpr const char* kDefaultBaseURL = "https://cloud.kz-home.example/api/";

std::mutex hostMutex;
std::optional<std::string> customHost;

std::string lowered(const std::string& text) {
  std::string out = text;
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string orEmpty(const std::optional<std::string>& text) { return text.value_or(""); }
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// The client key once held (an empty one included), else the application key.
std::string signKeyOf(const KZConfig_Private& config) {
  if (auto clientKey = config.clientKey()) return *clientKey;
  return orEmpty(config.appKey());
}

}  // namespace

// ---- Description

std::shared_ptr<RequestSetup> RequestSetup::model() {
  ensureReachability();
  struct Made : RequestSetup {};
  std::shared_ptr<RequestSetup> setup = std::make_shared<Made>();
  setup->serverURL = nowHost();
  setup->timeOut = requestTimeoutSetting();
  std::weak_ptr<RequestSetup> weak = setup;
  setup->specialParamsBlock = [weak]() -> nlohmann::json {
    auto self = weak.lock();
    return self ? self->commonParams() : nlohmann::json();
  };
  setup->exceptionHandlerBlock = [](const nlohmann::json& reply) {
    return KZExceptionManager::sharedExceptionManager().handleErrorWithResultData(reply);
  };
  setup->exceptionPostBlock = [](const nlohmann::json& responseInfo, const std::optional<platform::Error>& error) {
    if (!error) return;
    nlohmann::json userInfo = {{"data", KZErrorToJSON(*error)}};
    if (!responseInfo.is_null()) userInfo["info"] = responseInfo;
    platform::NotificationCenter::defaultCenter().post(kNotification_Exception, nullptr, std::move(userInfo));
  };
  return setup;
}

double RequestSetup::requestTimeoutSetting() {
  // KZ_REQUEST_TIMEOUT (seconds): the wait for every cloud reply; 0 keeps the exchange's own.
  // Text that is no finite number keeps the built-in waits too ("inf" would otherwise mean no
  // time-out at all), and a wait longer than an hour is cut to one.
  const std::string text = platform::Settings::shared().value("KZ_REQUEST_TIMEOUT", "0");
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(seconds) || seconds <= 0) return 0;
  return std::min(seconds, kMaximumRequestTimeout);
}

nlohmann::json RequestSetup::commonParams() const {
  auto config = getConfigCopy();  // one consistent reading of the record
  auto params = getSpecialParams();
  params["kz-token"] = orEmpty(config->token());
  params["kz-timestamp"] = getTimestamp();
  params["clientId"] = orEmpty(config->clientId());
  params["appId"] = orEmpty(config->appId());
  params["network"] = getNetworktType();
  params["kz-sign"] = sign(params, signKeyOf(*config));
  return params;
}

std::string RequestSetup::sign(const nlohmann::json& commonParams, const std::string& key) const {
  nlohmann::json pairs = nlohmann::json::object();
  for (const char* name : {"kz-timestamp", "kz-token", "clientId", "appId", "udid"})
    if (commonParams.is_object() && commonParams.contains(name)) pairs[name] = commonParams.at(name);
  for (const auto& name : needSign)
    if (params && params->is_object() && params->contains(name)) pairs[name] = params->at(name);
  return md5sig(pairs, key);
}

std::string RequestSetup::md5sig(const nlohmann::json& pairs, const std::string& key) {
  std::vector<std::string> keys;
  if (pairs.is_object())
    for (auto it = pairs.begin(); it != pairs.end(); ++it) keys.push_back(it.key());
  // Keys that differ only in letter case keep their byte order.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return lowered(a) < lowered(b); });
  std::string text;
  for (const auto& name : keys) {
    text += platform::format("%@=%@", name, parameterText(pairs.at(name)));
    text += "&";
  }
  text += key;
  auto signature = platform::md5Hex(text);
  platform::secureWipe(text.data(), text.size());  // it holds the sign key
  return signature;
}

std::string RequestSetup::parameterText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_float()) return platform::FormatArg(value.get<double>()).describe();
  if (value.is_number()) return value.dump();
  return platform::jsonText(value);
}

// ---- Base URL

std::string RequestSetup::defaultHost() {
  auto url = platform::Settings::shared().value("KZ_BASE_URL", kDefaultBaseURL);
  if (url.empty()) url = kDefaultBaseURL;
  if (url.back() != '/') url += '/';  // a functionId is appended directly
  return url;
}

void RequestSetup::setHOST(Text host) {
  std::lock_guard lock(hostMutex);
  customHost = std::move(host);
}

std::string RequestSetup::nowHost() {
  {
    std::lock_guard lock(hostMutex);
    if (customHost) return *customHost;
  }
  return defaultHost();
}

// ---- Common parameters

void RequestSetup::ensureReachability() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& monitor = KZNetworkReachabilityManager::sharedManager();
    if (!monitor.isMonitoring()) monitor.startMonitoring();
  });
}

std::string RequestSetup::networkTypeForStatus(int64_t status) {
  switch (status) {
    case KZNetworkReachabilityStatusUnknown: return "unknown";
    case KZNetworkReachabilityStatusNotReachable: return "unreachable";
    case KZNetworkReachabilityStatusReachableViaWWAN: return "4G/3G";
    case KZNetworkReachabilityStatusReachableViaWiFi: return "wifi";
    default: return "";
  }
}

std::string RequestSetup::getNetworktType() {
  ensureReachability();
  return networkTypeForStatus(KZNetworkReachabilityManager::sharedManager().networkReachabilityStatus());
}

nlohmann::json RequestSetup::getSpecialParams() {
  // The device and application facts come from the helper-function table, so the request
  // layer and host applications read them from one place.
  return {
      {"udid", KZUtils.getDeviceUDID()},
      {"platform", "phone"},
      {"clientVersion", KZUtils.getClientVersion()},
      {"os", "ios"},  // the cloud knows this value only
      {"osVersion", KZUtils.getOsVersion()},
      {"brand", "apple"},  // likewise
      {"model", kzutils::hardwareModel()},
      {"screen", KZUtils.getResolution()},
      {"sdkVersion", sdkVersion()},
  };
}

std::string RequestSetup::sdkVersion() { return kSDKVersion; }

std::string RequestSetup::getTimestamp() { return platform::format("%.f", platform::Clock::current().now() * 1000); }

// ---- The configuration record

bool RequestSetup::isReady() {
  auto config = getConfigCopy();
  return present(config->clientId()) && present(config->clientKey()) && present(config->appId()) &&
         present(config->appKey());
}

bool RequestSetup::hasLogin() { return present(KZConfig_Private::sharedConfig().token()); }

std::unique_ptr<KZConfig_Private> RequestSetup::getConfigCopy() { return KZConfig_Private::sharedConfig().copy(); }

void RequestSetup::setAppId(Text appId, Text appKey) {
  auto& config = KZConfig_Private::sharedConfig();
  config.setAppId(std::move(appId));
  config.setAppKey(std::move(appKey));
}

void RequestSetup::setClientId(Text clientId, Text clientKey, Text timestamp, Text liveServerUrl, Text uid) {
  auto& config = KZConfig_Private::sharedConfig();
  config.setClientId(std::move(clientId));
  config.setClientKey(std::move(clientKey));
  config.setTimestamp(std::move(timestamp));
  config.setLiveServerUrl(std::move(liveServerUrl));
  config.setUid(std::move(uid));
}

void RequestSetup::setToken(Text token) { KZConfig_Private::sharedConfig().setToken(std::move(token)); }

void RequestSetup::logout() { KZConfig_Private::sharedConfig().setToken(std::nullopt); }

std::string RequestSetup::getAppId() { return orEmpty(KZConfig_Private::sharedConfig().appId()); }
std::string RequestSetup::getToken() { return orEmpty(KZConfig_Private::sharedConfig().token()); }
std::string RequestSetup::getClientId() { return orEmpty(KZConfig_Private::sharedConfig().clientId()); }
std::string RequestSetup::getLiveServerUrl() { return orEmpty(KZConfig_Private::sharedConfig().liveServerUrl()); }

std::string RequestSetup::getSignKey() { return signKeyOf(*getConfigCopy()); }
