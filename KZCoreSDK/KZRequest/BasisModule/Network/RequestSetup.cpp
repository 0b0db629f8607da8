#include "RequestSetup.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "KZExceptionManager.h"
#include "KZNetworkReachabilityManager.h"
#include "KZUtils.h"
#include "KZUtilsFunctions.h"
#include "platform/AsciiText.h"
#include "platform/Clock.h"
#include "platform/Digest.h"
#include "platform/Directories.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "platform/SmallSort.h"
#include "ui/Screen.h"

namespace {

// The version of this library, sent as sdkVersion.
constexpr const char* kSDKVersion = "1.0.0";
// Where the vendor cloud answers unless KZ_BASE_URL or the host says otherwise.
constexpr const char* kDefaultBaseURL = "https://cloud.kz-home.example/api/";

std::mutex hostMutex;
std::optional<std::string> customHost;

std::string orEmpty(const std::optional<std::string>& text) { return text.value_or(""); }
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// The client key once held (an empty one included), else the application key.
std::string signKeyOf(const KZConfig_Private& config) {
  if (auto clientKey = config.clientKey()) return *clientKey;
  return orEmpty(config.appKey());
}

}  // namespace

// ---- Description

// The preset's common-parameter block, a type of its own so that the orchestrator can tell it
// from a block a caller put in its place.
struct RequestSetup::CommonParamsBlock {
  std::weak_ptr<RequestSetup> self;
  nlohmann::json operator()() const {
    auto setup = self.lock();
    return setup ? setup->commonParams() : nlohmann::json();
  }
};

namespace {

// What a preset takes from the settings, worked out again only when a setting changes.
struct PresetDefaults {
  uint64_t generation = 0;
  std::string host;
  double timeOut = 0;
};

PresetDefaults presetDefaults() {
  static std::mutex mutex;
  static PresetDefaults cached;
  auto& settings = platform::Settings::shared();
  uint64_t generation = settings.generation();
  {
    std::lock_guard lock(mutex);
    if (cached.generation == generation) return cached;
  }
  PresetDefaults made;
  made.generation = generation;
  made.host = RequestSetup::defaultHost();
  made.timeOut = RequestSetup::requestTimeoutSetting();
  std::lock_guard lock(mutex);
  cached = made;
  return made;
}

// The device and application facts of the common parameters, sorted by key. Read again only
// when a setting or the data folder changes; the screen is read every time (it can change).
RequestSetup::Pairs deviceFacts() {
  static std::mutex mutex;
  static uint64_t settingsGeneration = 0, folderGeneration = 0;
  static RequestSetup::Pairs cached;
  uint64_t settings = platform::Settings::shared().generation(), folders = platform::Directories::generation();
  std::lock_guard lock(mutex);
  if (settings != settingsGeneration || folders != folderGeneration || cached.empty()) {
    cached.clear();
    const nlohmann::json facts = RequestSetup::getSpecialParams();
    for (auto it = facts.begin(); it != facts.end(); ++it)
      if (it.key() != "screen") cached.emplace_back(it.key(), it.value().get<std::string>());
    settingsGeneration = settings;
    folderGeneration = folders;
  }
  return cached;
}

std::string screenText() {
  ui::Size pixels = ui::Screen::main().pixelSize();
  char text[48];
  char* end = std::to_chars(text, text + 20, static_cast<int>(pixels.width)).ptr;
  *end++ = '*';
  end = std::to_chars(end, text + sizeof text, static_cast<int>(pixels.height)).ptr;
  return std::string(text, end);
}

std::string timestampText() {
  // Whole milliseconds, rounded as printf's "%.0f" rounds (to nearest, ties to even).
  const double millis = std::nearbyint(platform::Clock::current().now() * 1000);
  if (!std::isfinite(millis) || std::fabs(millis) >= 9e18) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", millis);
    return text;
  }
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, static_cast<int64_t>(millis)).ptr);
}

// A key and its text, looked at where they stand.
using PairView = std::pair<std::string_view, std::string_view>;

// Keys in the order of a case-insensitive comparison; equal ones keep their order.
void sortForSignature(std::vector<PairView>& pairs) {
  platform::stableSortSmall(pairs.begin(), pairs.end(), [](const PairView& a, const PairView& b) {
    return platform::lessIgnoringAsciiCase(a.first, b.first);
  });
}

// The MD5 of "k=v&" for each pair in the order given, followed by the key, in one pass over one
// buffer, which is wiped afterwards: it ends in the sign key.
std::string signatureOf(const std::vector<PairView>& pairs, std::string_view key) {
  size_t size = key.size();
  for (const auto& [name, text] : pairs) size += name.size() + text.size() + 2;
  std::string signed_;
  signed_.reserve(size);
  for (const auto& [name, text] : pairs) signed_.append(name).append(1, '=').append(text).append(1, '&');
  signed_.append(key);
  std::string signature = platform::md5Hex(signed_);
  platform::secureWipe(signed_.data(), signed_.size());
  return signature;
}

}  // namespace

std::shared_ptr<RequestSetup> RequestSetup::model() {
  ensureReachability();
  struct Made : RequestSetup {};
  std::shared_ptr<RequestSetup> setup = std::make_shared<Made>();
  std::optional<std::string> custom;
  {
    std::lock_guard lock(hostMutex);
    custom = customHost;
  }
  PresetDefaults defaults = presetDefaults();
  setup->serverURL = custom ? std::move(*custom) : std::move(defaults.host);
  setup->timeOut = defaults.timeOut;
  setup->specialParamsBlock = CommonParamsBlock{setup};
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

bool RequestSetup::hasOwnCommonParams() const { return specialParamsBlock.target<CommonParamsBlock>() != nullptr; }

std::optional<KZRequestSetup::ParameterTexts> RequestSetup::specialParameterTexts() const {
  if (!hasOwnCommonParams()) return std::nullopt;
  return commonPairs();
}

RequestSetup::Pairs RequestSetup::commonPairs() const {
  auto config = KZConfig_Private::sharedConfig().requestValues();  // one consistent reading of the record
  // The values of this request, in key order (kz-sign's place is kept for the signature, which
  // covers the device facts too).
  Pairs request;
  request.reserve(7);
  request.emplace_back("appId", orEmpty(config.appId));
  request.emplace_back("clientId", orEmpty(config.clientId));
  request.emplace_back("kz-sign", std::string());
  request.emplace_back("kz-timestamp", timestampText());
  request.emplace_back("kz-token", orEmpty(config.token));
  request.emplace_back("network", getNetworktType());
  request.emplace_back("screen", screenText());
  const Pairs facts = deviceFacts();  // in key order too
  // The client key once held (an empty one included), else the application key.
  std::string key = config.clientKey ? *config.clientKey : orEmpty(config.appKey);
  Pairs pairs;
  pairs.reserve(facts.size() + request.size());
  std::merge(std::make_move_iterator(facts.begin()), std::make_move_iterator(facts.end()),
             std::make_move_iterator(request.begin()), std::make_move_iterator(request.end()),
             std::back_inserter(pairs), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto sign = std::find_if(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.first == "kz-sign"; });
  sign->second = signPairs(pairs, key);
  platform::secureWipe(key.data(), key.size());
  return pairs;
}

nlohmann::json RequestSetup::commonParams() const { return parameterObject(commonPairs()); }

std::string RequestSetup::signPairs(const Pairs& common, const std::string& key) const {
  // The five common values, then the signed parameters (a parameter of the same name replaces
  // a common value); texts are looked at where they stand, never copied.
  std::vector<PairView> pairs;
  pairs.reserve(5 + needSign.size());
  for (const char* name : {"appId", "clientId", "kz-timestamp", "kz-token", "udid"}) {
    for (const auto& [k, v] : common)
      if (k == name) pairs.emplace_back(k, v);
  }
  std::vector<std::string> texts;  // the signed parameters' texts, alive until the digest
  if (params && params->is_object() && !needSign.empty()) {
    texts.reserve(needSign.size());
    for (const auto& name : needSign) {
      auto value = params->find(name);
      if (value == params->end()) continue;
      const std::string& text = texts.emplace_back(parameterText(*value));
      auto same = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
      if (same != pairs.end())
        same->second = text;
      else
        pairs.emplace_back(name, text);
    }
    // Byte order first, so that keys equal but for letter case keep that order. The five
    // common names are in that order already.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  sortForSignature(pairs);
  return signatureOf(pairs, key);
}

std::string RequestSetup::sign(const nlohmann::json& commonParams, const std::string& key) const {
  Pairs common;
  for (const char* name : {"kz-timestamp", "kz-token", "clientId", "appId", "udid"})
    if (commonParams.is_object() && commonParams.contains(name))
      common.emplace_back(name, parameterText(commonParams.at(name)));
  return signPairs(common, key);
}

std::string RequestSetup::md5sig(const nlohmann::json& pairs, const std::string& key) {
  Pairs texts;
  if (pairs.is_object())
    for (auto it = pairs.begin(); it != pairs.end(); ++it) texts.emplace_back(it.key(), parameterText(it.value()));
  return md5sig(std::move(texts), key);
}

std::string RequestSetup::md5sig(Pairs pairs, const std::string& key) {
  std::vector<PairView> views(pairs.begin(), pairs.end());
  sortForSignature(views);
  return signatureOf(views, key);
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
  return presetDefaults().host;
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

std::string RequestSetup::getTimestamp() { return timestampText(); }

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
