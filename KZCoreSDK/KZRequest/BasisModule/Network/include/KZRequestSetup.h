#pragma once
// The description of one cloud request: where it goes, what it sends, how it is sent, how the
// reply cache and retries are used, how the reply is checked, and the caller's completion blocks.
// The orchestrator, the HTTP exchange and the reply cache read it; the exchange writes back
// targetURL and, in debug mode, the response information record.
//
// One description serves one request at a time and is touched on the main thread only.
// Dictionaries (params, requestHeader, userInfo) and the retry list are shared by reference:
// a caller that changes its dictionary after handing it over changes the description.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Error.h"

#include "platform/Export.h"

KZ_API_BEGIN

class KZMultipartFormData;  // the multipart body builder of the HTTP exchange

class KZRequestSetup : public std::enable_shared_from_this<KZRequestSetup> {
 public:
  // Returns the extra parameters added to every build of the request (or null for none).
  using SpecialParamsBlock = std::function<nlohmann::json()>;
  // Given {"functionId": ..., "body": JSON text of params}; an object result is sent as extra parameters.
  using SignBlock = std::function<nlohmann::json(const nlohmann::json& request)>;
  // Given the decoded reply; an error means the reply is a failure.
  using ExceptionHandlerBlock = std::function<std::optional<platform::Error>(const nlohmann::json& reply)>;
  // Told of every failure (response information, error) before retry or completion.
  using ExceptionPostBlock =
      std::function<void(const nlohmann::json& responseInfo, const std::optional<platform::Error>& error)>;
  // The completion: the result (null for nothing) and the error (or nothing).
  using FinishBlock = std::function<void(const nlohmann::json& data, const std::optional<platform::Error>& error)>;
  using CancelBlock = std::function<void()>;
  using FormDataBlock = std::function<void(KZMultipartFormData& formData)>;
  // Upload progress in bytes: completed so far and expected in total (-1 when unknown).
  using ProgressBlock = std::function<void(int64_t completed, int64_t total)>;
  using MarketUsidBlock = std::function<void()>;

  // Stored replies count as fresh this long when cacheAge is 0 or less (five days).
  static constexpr double kDefaultCacheAge = 432000;

  // A new description with the defaults below.
  static std::shared_ptr<KZRequestSetup> model();
  virtual ~KZRequestSetup() = default;
  KZRequestSetup(const KZRequestSetup&) = delete;
  KZRequestSetup& operator=(const KZRequestSetup&) = delete;

  // --- Target and URL
  std::optional<std::string> serverURL;                            // base URL; the functionId is appended to it
  std::optional<std::string> functionId;                           // such as "client/config"
  std::optional<std::string> reqeustMethod = std::string("POST");  // (spelled so) only "POST" changes behaviour
  std::optional<std::string> identifier;                           // a new upper-case UUID text for each description
  std::optional<std::string> originalHost;  // host to fall back to when serverURL names an address
  std::optional<std::string> targetURL;     // written by the exchange: the full URL it requested

  // --- Parameters and signing
  std::shared_ptr<nlohmann::json> params = std::make_shared<nlohmann::json>(nlohmann::json::object());
  bool specialParams = true;  // whether specialParamsBlock's parameters are added
  SpecialParamsBlock specialParamsBlock;
  // Parameters as their keys and the texts they are sent as.
  using ParameterTexts = std::vector<std::pair<std::string, std::string>>;
  // The extra parameters as texts in key order when this description makes them itself (the
  // preset's common parameters): the request is then built from them with no dictionary in
  // between. Nothing: specialParamsBlock gives them.
  virtual std::optional<ParameterTexts> specialParameterTexts() const { return std::nullopt; }
  // Texts as a dictionary, the last text of a key winning (quickest when they come in key order).
  static nlohmann::json parameterObject(ParameterTexts texts);
  SignBlock signBlock;
  std::shared_ptr<nlohmann::json> requestHeader;  // extra HTTP header fields (text values)
  bool synchronous = false;                       // carried in the request dictionary only
  std::shared_ptr<nlohmann::json> userInfo;       // the caller's own; never read here
  MarketUsidBlock marketUsidBlock;                // kept for callers; nothing calls it

  // --- Sending
  double timeOut = 0;  // 0 or less: the exchange's default (30 s for POST, 10 s otherwise)
  bool validatesSecureCertificate = true;
  FormDataBlock formDataBlock;         // multipart body; cleared by the exchange after its one use
  ProgressBlock uploadProgess;         // (spelled so) called on the main thread
  std::shared_ptr<void> progressView;  // carried under "progress"; nothing acts on it

  // --- Wait dialog (showDailog and canCancel are set together by waitDailog())
  std::optional<std::string> loadingText;
  bool mask = false;
  void waitDailog(bool show, bool cancellable) {
    showDailog_ = show;
    canCancel_ = cancellable;
  }
  bool showDailog() const { return showDailog_; }
  bool canCancel() const { return canCancel_; }

  // --- Reply cache
  bool shouldCache = false;           // cache first: a fresh stored reply answers, no exchange
  bool shouldCacheReRequest = false;  // cache then refresh
  bool failUseCache = false;          // a failed exchange is answered from the cache when fresh
  double cacheAge = 0;                // seconds; 0 or less means kDefaultCacheAge
  double effectiveCacheAge() const { return cacheAge > 0 ? cacheAge : kDefaultCacheAge; }

  // --- Retry and downgrade
  std::shared_ptr<std::vector<double>> retryInterval;  // delays before each retry; its size is the count
  int32_t retryIndex = -1;                             // retry in progress; -1 before the first
  bool switchHttpDomainWhenWrong = false;

  // --- Reply handling and completion
  int32_t parseType = 0;  // 0 JSON first, 1 property list, anything else the raw bytes
  ExceptionHandlerBlock exceptionHandlerBlock;
  ExceptionPostBlock exceptionPostBlock;
  bool isWaitForQueue = false;  // a failed reply is dropped silently
  FinishBlock finishBlock;      // called at most once, then cleared with cancelBlock
  CancelBlock cancelBlock;

  // Calls the completion once (if set), clearing both blocks first so it cannot run twice.
  void callFinish(const nlohmann::json& data, const std::optional<platform::Error>& error);
  void callCancel();
  void clearBlocks() {
    finishBlock = nullptr;
    cancelBlock = nullptr;
  }

  // --- Debug
  bool isDebugMode = false;
  // Merges the entries of info into the record (later values win); nothing merges nothing.
  void setResponseInfo(const std::optional<nlohmann::json>& info);
  // A copy of the record; nothing when nothing was ever merged.
  std::optional<nlohmann::json> getResponseInfo() const { return responseInfo_; }

 protected:
  KZRequestSetup();

 private:
  bool showDailog_ = false;
  bool canCancel_ = false;
  std::optional<nlohmann::json> responseInfo_;
};

KZ_API_END
