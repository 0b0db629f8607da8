#pragma once
// One HTTP exchange object of the request orchestrator: it runs one request at a time, or a queue
// of requests started together, on the shared session, and hands each outcome to its delegate as
// response information. All operations run on the main thread (getCacheWithSetup on any).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZHTTPAPISessionManager.h"
#include "KZRequestSetup.h"
#include "KZResponseInfo.h"
#include "platform/DispatchQueue.h"
#include "platform/HttpCookieStore.h"

class KZNetworkBase;

class KZNetworkBaseDelegate {
 public:
  enum class Op { DidSuccess, DidFail, DidCancel, WillDestroy };
  virtual ~KZNetworkBaseDelegate() = default;
  // Whether the delegate answers an operation; only answered operations are sent.
  virtual bool answers(Op op) const = 0;
  virtual void networkDidSuccess(KZNetworkBase&, const KZResponseInfo&) {}
  // The same, told with information nobody reads afterwards: the delegate may take parts of it
  // (the response header) instead of copying them.
  virtual void networkDidSuccessTaking(KZNetworkBase& net, KZResponseInfo& info) { networkDidSuccess(net, info); }
  virtual void networkDidFail(KZNetworkBase&, const KZResponseInfo&) {}
  // The notice holds only the description.
  virtual void networkDidCancel(KZNetworkBase&, const KZResponseInfo&) {}
  virtual void networkWillDestroy(KZNetworkBase&, bool) {}
};

// What stands in for parts of a request dictionary: the extra parameters as texts (for
// "specialParams") and the caller's parameters where they are kept (for "body").
struct KZRequestParts {
  const KZRequestSetup::ParameterTexts* specialTexts = nullptr;
  const nlohmann::json* body = nullptr;
};

// One build of a request: its dictionary, the extra parameters as texts when the description
// made them so, and the caller's parameters, shared with the description when the build is sent
// at once (the dictionary then holds no copy of them).
struct KZRequestBuild {
  nlohmann::json params;
  std::optional<KZRequestSetup::ParameterTexts> specialTexts;
  std::shared_ptr<const nlohmann::json> body;
  KZRequestParts parts() const { return {specialTexts ? &*specialTexts : nullptr, body.get()}; }
};

// What the wait dialog and the orchestrator know of an exchange.
class KZNetworkBaseRequest {
 public:
  virtual ~KZNetworkBaseRequest() = default;
  virtual void requestWithSetup(const std::shared_ptr<KZRequestSetup>& setup, const nlohmann::json& params) = 0;
  virtual void addRequestToQueueWithSetup(const std::shared_ptr<KZRequestSetup>& setup,
                                          const nlohmann::json& params) = 0;
  virtual void startQueueRequest() = 0;
  virtual void cancel() = 0;
  virtual void cancelForcec() = 0;
  virtual void reset() = 0;
  virtual void destroy() = 0;
};

class KZNetworkBase final : public KZNetworkBaseRequest, public std::enable_shared_from_this<KZNetworkBase> {
 public:
  static std::shared_ptr<KZNetworkBase> initWithDelegate(const std::shared_ptr<KZNetworkBaseDelegate>& delegate);
  ~KZNetworkBase() override;

  void requestWithSetup(const std::shared_ptr<KZRequestSetup>& setup, const nlohmann::json& params) override;
  void requestWithSetup(const std::shared_ptr<KZRequestSetup>& setup, const KZRequestBuild& build);
  void addRequestToQueueWithSetup(const std::shared_ptr<KZRequestSetup>& setup, const nlohmann::json& params) override;
  void startQueueRequest() override;
  void cancel() override;
  void cancelForcec() override;
  void reset() override;
  void destroy() override;

  std::shared_ptr<KZNetworkBaseDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<KZNetworkBaseDelegate>& delegate) { delegate_ = delegate; }
  std::function<void()> queueFinishBlock;
  std::function<void()> queueCancelBlock;
  bool isCancel() const { return isCancel_; }
  bool isQueue() const { return isQueue_; }
  int64_t countOfRequests() const { return countOfRequests_; }
  int64_t indexOfCurrentRequest() const { return indexOfCurrentRequest_; }
  bool canCancel() const { return canCancel_; }
  void setCanCancel(bool v) { canCancel_ = v; }
  bool available() const { return available_; }
  void setAvailable(bool v) { available_ = v; }
  // Counts the requests started on this object (and forced stops); a report of an earlier
  // generation belongs to a request that no longer runs here.
  uint64_t generation() const { return generation_; }
  // The single request this object runs now, or none.
  std::shared_ptr<KZRequestSetup> runningSetup() const { return available_ || isQueue_ ? nullptr : singleSetup_; }

  // The shared cookie store.
  static std::vector<platform::HttpCookie> sessionCookies();
  static std::optional<std::vector<platform::HttpCookie>> getCookiesWithURL(const std::optional<std::string>& url);
  static void clearCookiesWithURL(const std::optional<std::string>& url);
  static void clearSession();
  static nlohmann::json cookiesToJson(const std::vector<platform::HttpCookie>& cookies);

  // The reply cache: stores on the cache write queue when the description asks for caching.
  // header, when given, is the response header to store in the place of info's.
  static void cacheWithInfo(const KZResponseInfo& info, const nlohmann::json* header = nullptr);
  static std::optional<platform::Bytes> getCacheWithSetup(const std::shared_ptr<KZRequestSetup>& setup);
  static platform::DispatchQueue& ioQueue();  // "com.zqmobile.networkbase"

  // What one request sends, worked out from the request dictionary once (exposed for tests).
  struct Prepared {
    // The flattened parameters, each key once (a later dictionary wins), encoded; as texts too
    // (fields) only when the description builds a body in parts, which reads them.
    KZHTTPFormFields form;
    std::string plainPairs;  // "k=v&k2=v2", unescaped, every pair in the dictionary's order
    std::string escapedPairs;
    std::string prefix;      // base URL and functionId
    std::string targetURL;   // prefix and escaped pairs
    std::string requestURL;  // prefix for POST, targetURL otherwise
    bool post = false;
    KZHTTPRequestOptions options;
  };
  static Prepared prepare(const KZRequestSetup& setup, const nlohmann::json& params, KZRequestParts parts = {});

 private:
  KZNetworkBase() = default;
  struct Entry {
    std::shared_ptr<KZRequestSetup> setup;
    nlohmann::json params;
  };
  std::shared_ptr<platform::HttpTask> start(const std::shared_ptr<KZRequestSetup>& setup, const nlohmann::json& params,
                                            KZRequestParts parts);
  void startSingle(const std::shared_ptr<KZRequestSetup>& setup, const nlohmann::json& params, KZRequestParts parts);
  // What a reply needs of its request besides the description.
  struct Sent {
    std::string requestURL;
    std::string flatBody;  // kept for the debug record only
  };
  void done(uint64_t generation, const std::shared_ptr<KZRequestSetup>& setup, const Sent& sent,
            const std::shared_ptr<platform::HttpTask>& task, const std::optional<platform::HttpResponse>& response,
            std::optional<platform::Bytes> body, const std::optional<platform::Error>& error);
  void cancelCast(bool notify);

  std::weak_ptr<KZNetworkBaseDelegate> delegate_;
  bool isCancel_ = false;
  bool canCancel_ = false;
  bool available_ = true;
  bool isQueue_ = false;
  int64_t countOfRequests_ = 0;
  int64_t indexOfCurrentRequest_ = 0;
  uint64_t generation_ = 0;    // tells the running request from earlier, cancelled ones
  uint64_t silencedUpTo_ = 0;  // reports of these generations were answered by a cancel, or must not be
  std::vector<Entry> queueSetupAndParams_;
  std::shared_ptr<KZRequestSetup> singleSetup_;
  std::shared_ptr<platform::HttpTask> singleTask_;
  std::vector<std::shared_ptr<platform::HttpTask>> queueTasks_;
};
