#pragma once
// The SDK's preset request description: it points at the current base URL, adds the common
// request parameters with the kz-sign signature to every build of the request, checks the reply
// envelope and announces failures. Its class operations are the one door to the configuration
// record (readiness, credentials, token) and hold the process-wide base URL.
//
// The signature is the lower-case MD5 of "key=value&" pairs (appId, clientId, udid, kz-timestamp,
// kz-token and the parameters named in needSign), sorted by key without regard to case, followed
// by the sign key: the client key once the handshake gave one, else the application key.
// Neither the signed text, the keys nor the signature is ever logged.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZConfig_Private.h"
#include "KZRequestSetup.h"

class RequestSetup : public KZRequestSetup {
 public:
  using Text = std::optional<std::string>;
  // Parameters as their keys and the texts they are sent as.
  using Pairs = ParameterTexts;

  // A preset description: the current base URL, the common-parameter block and both error hooks.
  static std::shared_ptr<RequestSetup> model();

  // Names of the parameters in params whose values are signed.
  std::vector<std::string> needSign;

  // The kz-sign value of this description over the common parameters and a sign key.
  std::string sign(const nlohmann::json& commonParams, const std::string& key) const;
  // The common parameters for one build of the request, kz-sign included.
  nlohmann::json commonParams() const;
  // The same as pairs in key order: what the request sends.
  Pairs commonPairs() const;
  // Whether specialParamsBlock is still the preset's own (which gives commonParams()).
  bool hasOwnCommonParams() const;
  // commonPairs() while specialParamsBlock is the preset's own.
  std::optional<ParameterTexts> specialParameterTexts() const override;

  // The KZ_REQUEST_TIMEOUT setting in seconds: 0 (the built-in waits) for anything that is no
  // positive finite number, at most kMaximumRequestTimeout.
  static constexpr double kMaximumRequestTimeout = 3600;
  static double requestTimeoutSetting();

  // --- Base URL
  static void setHOST(Text host);  // nothing restores the default
  static std::string nowHost();
  static std::string defaultHost();  // KZ_BASE_URL, ending in "/"

  // --- Common parameters
  static std::string getNetworktType();  // (spelled so) "unknown", "unreachable", "4G/3G", "wifi"
  static std::string networkTypeForStatus(int64_t status);
  // udid, platform, clientVersion, os, osVersion, brand, model, screen, sdkVersion
  static nlohmann::json getSpecialParams();
  static std::string sdkVersion();
  static std::string getTimestamp();  // client clock in milliseconds, no fraction
  // The signature of a dictionary of pairs with a key.
  static std::string md5sig(const nlohmann::json& pairs, const std::string& key);
  // The same over pairs already in text form; equal keys keep their order.
  static std::string md5sig(Pairs pairs, const std::string& key);
  // How a parameter value is written as text: text as it is, numbers in plain decimal form,
  // booleans 1 or 0, anything else as compact JSON.
  static std::string parameterText(const nlohmann::json& value);
  static bool shouldThrowExceptionWithResultData(const nlohmann::json&) { return true; }  // every failure is announced

  // --- The configuration record
  static bool isReady();   // client id, client key, app id and app key all non-empty
  static bool hasLogin();  // a non-empty token
  static std::unique_ptr<KZConfig_Private> getConfigCopy();
  static void setAppId(Text appId, Text appKey);
  static void setClientId(Text clientId, Text clientKey, Text timestamp, Text liveServerUrl, Text uid);
  static void setToken(Text token);
  static void logout();
  static std::string getAppId();
  static std::string getToken();
  static std::string getClientId();
  static std::string getLiveServerUrl();
  // The client key when held (even empty), else the app key, else "".
  static std::string getSignKey();

 protected:
  RequestSetup() = default;

 private:
  // Starts the shared reachability monitor once, so that "network" soon has a status.
  static void ensureReachability();
  // The signature over the five common values and this description's signed parameters.
  std::string signPairs(const Pairs& common, const std::string& key) const;
  struct CommonParamsBlock;
};
