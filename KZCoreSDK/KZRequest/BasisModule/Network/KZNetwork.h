#pragma once
// The request orchestrator: runs request descriptions over HTTP exchange objects on behalf of one
// target and answers each caller exactly once, on the main thread. Identical requests (same
// request key) on one orchestrator take over each other's exchange object; the reply cache modes,
// reply reading and delayed retries live in KZNetworkReply.cpp.
//
// Everything here runs on the main thread; only the cache look-ups leave it, on the
// orchestrator's own serial queue, and come back synchronously.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZConnectionModel.h"
#include "KZNetworkBase.h"
#include "KZRequestSetup.h"
#include "KZRequestTarget.h"
#include "platform/Bytes.h"
#include "platform/DispatchQueue.h"
#include "platform/Timer.h"

class KZNetwork final : public KZNetworkBaseDelegate,
                        public KZConnectionModelDelegate,
                        public std::enable_shared_from_this<KZNetwork> {
 public:
  using FinishBlock = KZRequestSetup::FinishBlock;
  using CancelBlock = KZRequestSetup::CancelBlock;
  using QueueBlock = std::function<void()>;

  // --- Class operations (main thread)
  // Runs one request on the target's orchestrator; exactly one of the blocks is called later.
  static void startWithTarget(const KZRequestTarget& target, const std::shared_ptr<KZRequestSetup>& setup,
                              FinishBlock didFinish, CancelBlock didCancel);
  // Runs a queue of requests started together; each member answers through its own blocks.
  static void startWithTarget(const KZRequestTarget& target, const std::vector<std::shared_ptr<KZRequestSetup>>& setups,
                              const std::optional<std::string>& loadingText, bool waitDailog, bool canCancel,
                              QueueBlock didFinish, QueueBlock didCancel, bool mask);
  // Cancels the target's request of this description, or all of them; creates no orchestrator.
  static void cancel(const KZRequestTarget& target, const std::shared_ptr<KZRequestSetup>& setup);
  // Drops every orchestrator (their requests stop unanswered).
  static void clear();
  // Called when a target goes away.
  static void targetDidGoAway(uint64_t registration, const std::string& description);
  static size_t registeredTargets();
  // Whether any orchestrator has an exchange running or a relaunch waiting (main thread).
  static bool hasPendingWork();
  // The orchestrator registered for a target, if any (tests).
  static std::shared_ptr<KZNetwork> orchestratorForTarget(const KZRequestTarget& target);

  static std::shared_ptr<KZNetwork> network();
  static std::optional<nlohmann::json> buildUpParamsWithRequestSetup(const std::shared_ptr<KZRequestSetup>& setup);
  // The same, with extra parameters the description gives as texts kept as texts.
  static std::optional<KZRequestBuild> buildUpRequestWithSetup(const std::shared_ptr<KZRequestSetup>& setup);
  static std::optional<platform::Bytes> getCacheWithSetup(const std::shared_ptr<KZRequestSetup>& setup);
  static bool hasCacheWithSetup(const std::shared_ptr<KZRequestSetup>& setup);

  // --- File downloads (KZNetworkDownloads.cpp), one per URL, keyed by the URL's MD5
  // Starts a download of the request, or resumes the paused one of the same URL (which keeps
  // the blocks it was started with); a running one of the same URL is cancelled and replaced.
  static void sendAsynchronousRequest(const platform::HttpRequest& request,
                                      KZConnectionModel::ProgressBlock progressBlock,
                                      KZConnectionModel::CompletionHandlerBlock completionHandlerBlock);
  // By user: pauses it, keeping it to resume from; otherwise cancels and forgets it.
  static void cancelDownloadRequest(const platform::HttpRequest& request, bool cancelByUser);
  // The download registered for a URL, if any (tests).
  static std::shared_ptr<KZConnectionModel> downloadForURL(const std::string& url);
  // Cancels and forgets every download.
  static void clearDownloads();

  // The shared cookie store.
  static std::vector<platform::HttpCookie> sessionCookies();
  static void clearSession();
  static void clearCookiesWithURL(const std::optional<std::string>& url);
  static std::optional<std::vector<platform::HttpCookie>> cookiesWithURL(const std::optional<std::string>& url);

  // The request key: lower-case MD5 of serverURL, functionId and the sorted "key:value" pairs.
  static std::optional<std::string> keyForSetup(const std::shared_ptr<KZRequestSetup>& setup);
  static std::optional<std::string> keyOf(const KZRequestSetup& setup);
  static std::optional<std::string> getKeyWithSetups(const std::vector<std::shared_ptr<KZRequestSetup>>& setups);
  static std::optional<std::string> getNetWorkKey(const std::vector<std::shared_ptr<KZRequestSetup>>& setups);

  ~KZNetwork() override;

  // --- Instance operations (main thread)
  void startWithSetup(const std::shared_ptr<KZRequestSetup>& setup, FinishBlock didFinish, CancelBlock didCancel);
  void startWithSetup(const std::shared_ptr<KZRequestSetup>& setup, KZRequestSetup::FormDataBlock formData,
                      KZRequestSetup::ProgressBlock uploadProgess, FinishBlock didFinish, CancelBlock didCancel);
  void startWithSetups(const std::vector<std::shared_ptr<KZRequestSetup>>& setups,
                       const std::optional<std::string>& loadingText, bool waitDailog, bool canCancel,
                       QueueBlock didFinish, QueueBlock didCancel, bool mask);
  void startNetworkWith(const std::shared_ptr<KZNetworkBase>& net, const std::shared_ptr<KZRequestSetup>& setup,
                        const KZRequestBuild& build);
  std::shared_ptr<KZNetworkBase> createNetworkWithSetups(const std::vector<std::shared_ptr<KZRequestSetup>>& setups);
  // The same with the key of the list already worked out.
  std::shared_ptr<KZNetworkBase> createNetworkWithKey(const std::string& key);
  std::shared_ptr<KZNetworkBase> getAvailableNetworkWithKey(const std::string& key);

  // Stops pending relaunches and every cancellable exchange (those answer with their cancel block).
  void cancel();
  // Stops every exchange for good; nobody is answered.
  void destroyAll();
  void cancelLoadingWhenDestroy();
  void showWaitDailog(const std::optional<std::string>& text, const std::shared_ptr<KZNetworkBase>& net, bool mask);
  void hideWaitDailogWithNetwork(const std::shared_ptr<KZNetworkBase>& net);
  void cancelLastKZNetworkLoading();

  // --- Exchange callbacks
  bool answers(KZNetworkBaseDelegate::Op op) const override { return op != KZNetworkBaseDelegate::Op::WillDestroy; }
  bool answers(KZConnectionModelDelegate::Op) const override { return true; }
  void connectionDidFinishLoading(KZConnectionModel& connection) override;
  void connection(KZConnectionModel& connection, const platform::Error& error) override;
  void networkDidSuccess(KZNetworkBase& net, const KZResponseInfo& info) override;
  void networkDidSuccessTaking(KZNetworkBase& net, KZResponseInfo& info) override;
  void networkDidFail(KZNetworkBase& net, const KZResponseInfo& info) override;
  void networkDidCancel(KZNetworkBase& net, const KZResponseInfo& info) override;
  void complete(const std::shared_ptr<KZNetworkBase>& net, const std::shared_ptr<KZRequestSetup>& setup,
                const nlohmann::json& data, const std::optional<platform::Error>& error);

  // --- Reply reading and retries (KZNetworkReply.cpp)
  // JSON object or array; code 1 when it is neither, code 2 for an empty "{}" or "[]".
  static std::optional<nlohmann::json> parserJsonWithData(const platform::Bytes& data,
                                                          std::optional<platform::Error>* error);
  // A property-list dictionary (XML, binary, or the old text form's empty "{}"), else none.
  static std::optional<nlohmann::json> parseXMLWithData(const platform::Bytes& data);
  // Schedules the next attempt; false when no retry is left (the caller is then answered).
  bool retryWithNetwork(const std::shared_ptr<KZRequestSetup>& setup, const KZResponseInfo& info);
  // Points a retry at the original host when the URL names an address.
  static void downgrade(KZRequestSetup& setup);
  void relaunchWithSetup(const std::shared_ptr<KZRequestSetup>& setup);

  // Pending delayed relaunches (tests).
  size_t pendingRelaunches() const { return relaunches_.size(); }
  size_t exchangeObjects() const { return requestList_.size() + spares_.size(); }

 private:
  KZNetwork();
  static std::map<std::string, std::shared_ptr<KZNetwork>>& targetList();
  static std::shared_ptr<KZNetwork> orchestratorFor(const KZRequestTarget& target);
  std::shared_ptr<KZNetworkBase> findNetwork(KZNetworkBase& net) const;

  // Cache modes: look-up on the cache queue, answer on the main thread.
  void startWithCache(const std::shared_ptr<KZNetworkBase>& net, const std::shared_ptr<KZRequestSetup>& setup,
                      const KZRequestBuild& build);
  void deliverCached(const std::shared_ptr<KZNetworkBase>& net, const std::shared_ptr<KZRequestSetup>& setup,
                     const platform::Bytes& body, uint64_t generation);
  // A free exchange object outside the request list, for a duplicate that must not take over.
  std::shared_ptr<KZNetworkBase> spareNetwork();
  void failAfterLookup(const std::shared_ptr<KZNetworkBase>& net, const KZResponseInfo& info);
  void finishFailure(const std::shared_ptr<KZNetworkBase>& net, const KZResponseInfo& info);
  void completeFailure(const std::shared_ptr<KZNetworkBase>& net, const std::shared_ptr<KZRequestSetup>& setup,
                       const KZResponseInfo& info, const std::optional<platform::Error>& error, bool fromReply);
  void scheduleRelaunch(const std::shared_ptr<KZRequestSetup>& setup, double delay);
  // How pending relaunches end: unanswered (destruction), with didCancel, or with the cancel error.
  enum class RelaunchEnd { Silently, Cancelled, TakenOver };
  void cancelRelaunches(const std::function<bool(const KZRequestSetup&)>& which, RelaunchEnd end);
  void teardown();
  // A request that cannot start is answered with its cancel block.
  static void answerNotStarted(const std::shared_ptr<KZRequestSetup>& setup);
  // An exchange object and freshly built parameters for a request, or nothing (the request has
  // then been answered as not started).
  struct Prepared {
    std::shared_ptr<KZNetworkBase> net;
    KZRequestBuild build;
  };
  std::optional<Prepared> prepareExchange(const std::shared_ptr<KZRequestSetup>& setup,
                                          const std::optional<std::string>& key);
  // The request list with its reverse index and the objects that became free, so that a free
  // object is found without a search of the whole list.
  void registerNetwork(const std::string& key, const std::shared_ptr<KZNetworkBase>& net);
  void unregisterNetwork(std::map<std::string, std::shared_ptr<KZNetworkBase>>::iterator it);
  void noteFree(KZNetworkBase& net);

  struct Relaunch {
    std::shared_ptr<KZRequestSetup> setup;
    std::shared_ptr<platform::Timer> timer;
  };

  std::map<std::string, std::shared_ptr<KZNetworkBase>> requestList_;
  std::unordered_map<const KZNetworkBase*, std::string> keyOfNetwork_;  // the list read backwards
  std::vector<std::weak_ptr<KZNetworkBase>> freed_;                     // may be free: checked when taken
  std::unordered_set<const KZNetworkBase*> inFreed_;
  std::vector<std::shared_ptr<KZNetworkBase>> spares_;
  std::shared_ptr<KZRequestSetup> retryLastSetup_;
  std::vector<Relaunch> relaunches_;
  std::shared_ptr<platform::DispatchQueue> cacheQueue_;
  bool tornDown_ = false;
};
