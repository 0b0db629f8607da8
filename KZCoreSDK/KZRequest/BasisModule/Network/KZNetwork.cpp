/*
 * Keeps one orchestrator per target description in a main-thread registry and runs single requests
 * or queues on reusable exchange objects. A start derives a key from the request's content, takes
 * the exchange object holding that key or a free one, builds the parameters and sends, by way of
 * the cache look-up when the request asks for it. Answers return through the delegate callbacks,
 * which call the caller's blocks and take down the wait dialog. The request list and its reverse
 * index must change together, and teardown ends an orchestrator for good.
 */
#include "KZNetwork.h"

#include <algorithm>

#include "KZLog.h"
#include "KZNetWaitDialog.h"
#include "KZUtilsFunctions.h"
#include "platform/Digest.h"
#include "platform/FormEncoding.h"
#include "platform/MainThread.h"
#include "platform/RunLoop.h"
#include "platform/ThreadConfinement.h"

namespace {

// The serial tells apart registrations that used the same description at different times.
// Numbering starts at 1, so the default 0 belongs to no registered target.
struct Registration {
  std::shared_ptr<KZNetwork> network;
  uint64_t serial = 0;
};

// The map is allocated once and never deleted, so it remains usable while other static objects are
// destroyed at exit.
std::map<std::string, Registration>& registry() {
  KZ_ASSERT_MAIN_THREAD();
  static auto* list = new std::map<std::string, Registration>();  // main thread only
  return *list;
}

uint64_t nextSerial = 0;

// Orders keys so that runs of digits compare as numbers ("key2" before "key10").
bool naturalLess(const std::string& a, const std::string& b) {
  // Walks both strings together, comparing digit runs by value and other characters as unsigned
  // bytes.
  size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Leading zeros are stripped so that a longer run means a larger number, with no conversion
      // that could overflow. For "key2" and "key10" the runs are "2" and "10", and length 1 < 2
      // decides. A run of zeros only becomes empty, because npos is capped to the run's size.
      std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      // Runs of equal value are skipped whole, even when their lengths differ, as with "07" and
      // "7".
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  // One string is used up here; the one with less text left sorts first, so a prefix comes before
  // its extension.
  return a.size() - i < b.size() - j;
}

}  // namespace

// ---- Targets

std::shared_ptr<KZNetwork> KZNetwork::network() { return std::shared_ptr<KZNetwork>(new KZNetwork()); }

KZNetwork::KZNetwork() : cacheQueue_(platform::DispatchQueue::serial("com.zqmobile.networkCache")) {}

// Covers an orchestrator released without an explicit teardown; after one, the tornDown_ flag
// makes this call do nothing.
KZNetwork::~KZNetwork() { teardown(); }

// Finds or creates the target's orchestrator. A new registration's serial is handed to the target,
// and targetDidGoAway later needs that same serial to remove the entry.
std::shared_ptr<KZNetwork> KZNetwork::orchestratorFor(const KZRequestTarget& target) {
  auto& list = registry();
  std::string description = target.targetDescription();
  auto it = list.find(description);
  if (it != list.end()) return it->second.network;
  Registration entry{network(), ++nextSerial};
  list[description] = entry;
  target.setRegistration(entry.serial, description);
  return entry.network;
}

std::shared_ptr<KZNetwork> KZNetwork::orchestratorForTarget(const KZRequestTarget& target) {
  auto it = registry().find(target.targetDescription());
  return it == registry().end() ? nullptr : it->second.network;
}

size_t KZNetwork::registeredTargets() { return registry().size(); }

// A waiting relaunch counts as work although no exchange is running for it; otherwise one busy
// exchange object, listed or spare, is enough.
bool KZNetwork::hasPendingWork() {
  for (const auto& [description, entry] : registry()) {
    const auto& self = *entry.network;
    if (!self.relaunches_.empty()) return true;
    for (const auto& [key, net] : self.requestList_)
      if (!net->available()) return true;
    for (const auto& net : self.spares_)
      if (!net->available()) return true;
  }
  return false;
}

void KZNetwork::targetDidGoAway(uint64_t serial, const std::string& description) {
  // Captures by value, since the closure must not depend on the target or the caller's string
  // still existing when it runs on the main thread.
  auto remove = [serial, description] {
    auto& list = registry();
    auto it = list.find(description);
    // A later target at the same address has a registration of its own.
    if (it == list.end() || it->second.serial != serial) return;
    // The orchestrator is moved out and its entry erased before teardown, so the registry no
    // longer offers it while it is being taken apart, and the local pointer keeps it alive until
    // teardown returns.
    auto network = std::move(it->second.network);
    list.erase(it);
    network->teardown();
  };
  platform::runOnMainThread(remove);
}

void KZNetwork::clear() {
  // Emptying the registry first means teardown cannot disturb the loop by changing the map being
  // walked. The explicit clear is needed because a moved-from map is only guaranteed to be valid,
  // not empty.
  auto list = std::move(registry());
  registry().clear();
  for (auto& [description, entry] : list) entry.network->teardown();
}

void KZNetwork::startWithTarget(const KZRequestTarget& target, const std::shared_ptr<KZRequestSetup>& setup,
                                FinishBlock didFinish, CancelBlock didCancel) {
  orchestratorFor(target)->startWithSetup(setup, std::move(didFinish), std::move(didCancel));
}

void KZNetwork::startWithTarget(const KZRequestTarget& target,
                                const std::vector<std::shared_ptr<KZRequestSetup>>& setups,
                                const std::optional<std::string>& loadingText, bool waitDailog, bool canCancel,
                                QueueBlock didFinish, QueueBlock didCancel, bool mask) {
  orchestratorFor(target)->startWithSetups(setups, loadingText, waitDailog, canCancel, std::move(didFinish),
                                           std::move(didCancel), mask);
}

// With a setup, cancels the listed exchange whose key matches its content, so an equal description
// works as well as the original object. A null setup cancels waiting relaunches and then every
// listed exchange.
void KZNetwork::cancel(const KZRequestTarget& target, const std::shared_ptr<KZRequestSetup>& setup) {
  auto self = orchestratorForTarget(target);
  if (!self) return;
  auto takeOut = [&self](std::map<std::string, std::shared_ptr<KZNetworkBase>>::iterator it) {
    auto net = it->second;
    // Unregistering comes before cancel, so the cancel callback finds the object already out of
    // the list and noteFree ignores it. It also guarantees that the loop over requestList_ below
    // moves forward.
    self->unregisterNetwork(it);
    net->cancel();
    // A request that cannot be cancelled keeps running and is still answered.
    if (!net->available()) self->spares_.push_back(net);
  };
  if (setup) {
    auto key = keyForSetup(setup);
    if (!key) return;
    if (auto it = self->requestList_.find(*key); it != self->requestList_.end()) takeOut(it);
    return;
  }
  self->cancelRelaunches([](const KZRequestSetup&) { return true; }, RelaunchEnd::Cancelled);
  while (!self->requestList_.empty()) takeOut(self->requestList_.begin());
}

// ---- Request keys and the request dictionary

std::optional<std::string> KZNetwork::keyForSetup(const std::shared_ptr<KZRequestSetup>& setup) {
  if (!setup) return std::nullopt;
  return keyOf(*setup);
}

// Builds the text to be hashed from server URL, functionId and parameters. Parameters
// {"key10":1,"key2":2} contribute "key2:2key10:1". Method, headers and special parameters are left
// out, so requests differing only in those share a key and take over each other's exchange. A
// missing or empty URL gives no key.
std::optional<std::string> KZNetwork::keyOf(const KZRequestSetup& setupRef) {
  const KZRequestSetup* setup = &setupRef;
  if (!setup->serverURL || setup->serverURL->empty()) return std::nullopt;
  std::string text = *setup->serverURL + setup->functionId.value_or("");
  if (setup->params && setup->params->is_object()) {
    std::vector<std::string> keys;
    for (auto it = setup->params->begin(); it != setup->params->end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end(), naturalLess);
    // Nested values are written as compact JSON with sorted keys, so equal values give equal text.
    for (const auto& key : keys) text += key + ":" + platform::parameterText(setup->params->at(key));
  }
  return platform::md5Hex(text);
}

// A single setup keeps its own key; several have their keys joined in list order and hashed again,
// so the same requests in another order form a different queue. Members without a key are skipped,
// and there is no result when none has one.
std::optional<std::string> KZNetwork::getKeyWithSetups(const std::vector<std::shared_ptr<KZRequestSetup>>& setups) {
  if (setups.size() == 1) return keyForSetup(setups.front());
  std::string joined;
  for (const auto& setup : setups)
    if (auto key = keyForSetup(setup)) joined += *key;
  if (joined.empty()) return std::nullopt;
  return platform::md5Hex(joined);
}

std::optional<std::string> KZNetwork::getNetWorkKey(const std::vector<std::shared_ptr<KZRequestSetup>>& setups) {
  if (setups.size() > 1) return getKeyWithSetups(setups);
  if (setups.empty()) return std::nullopt;
  return keyForSetup(setups.front());
}

// Folds the separately held body and special texts into one JSON object, the form
// addRequestToQueueWithSetup takes. This copies the body, which the single-request path avoids by
// sharing it.
std::optional<nlohmann::json> KZNetwork::buildUpParamsWithRequestSetup(const std::shared_ptr<KZRequestSetup>& setup) {
  auto build = buildUpRequestWithSetup(setup);
  if (!build) return std::nullopt;
  if (build->body) build->params["body"] = *build->body;
  if (build->specialTexts)
    build->params["specialParams"] = KZRequestSetup::parameterObject(std::move(*build->specialTexts));
  return std::move(build->params);
}

std::optional<KZRequestBuild> KZNetwork::buildUpRequestWithSetup(const std::shared_ptr<KZRequestSetup>& setup) {
  if (!setup) return std::nullopt;
  if (!setup->serverURL) {
    KZLOG(1, "serverURL 为空！");
    return std::nullopt;
  }
  nlohmann::json dict = nlohmann::json::object();
  std::shared_ptr<const nlohmann::json> body;  // read where it stands when the build is sent
  // Shares ownership of the parameters instead of copying them; null or empty parameters leave the
  // body unset.
  if (setup->params && !setup->params->empty()) body = setup->params;
  dict["synchronous"] = setup->synchronous ? 1 : 0;
  dict["method"] = setup->reqeustMethod.value_or("GET");
  if (setup->functionId) dict["functionId"] = *setup->functionId;
  if (setup->identifier) dict["identifier"] = *setup->identifier;
  dict["url"] = *setup->serverURL;
  std::optional<KZRequestSetup::ParameterTexts> specialTexts;
  // Extra parameters need both the block and the flag. Ready texts are preferred; otherwise the
  // block is called for JSON, and a result that is not an object is replaced by an empty one.
  if (setup->specialParamsBlock && setup->specialParams) {
    specialTexts = setup->specialParameterTexts();
    if (!specialTexts) {
      nlohmann::json extra = setup->specialParamsBlock();
      dict["specialParams"] = extra.is_object() ? std::move(extra) : nlohmann::json::object();
    }
  }
  // Signing needs a functionId. The signature covers the parameters as JSON text, or "{}" when
  // they are missing, empty or not an object, and a result that is not an object is dropped.
  if (setup->signBlock && setup->functionId) {
    std::string body = "{}";
    if (setup->params && setup->params->is_object() && !setup->params->empty())
      body = kzutils::dictionaryToJson(KZObject(*setup->params));
    nlohmann::json sign = setup->signBlock({{"functionId", *setup->functionId}, {"body", body}});
    if (sign.is_object()) dict["sign"] = std::move(sign);
  }
  if (setup->requestHeader) dict["requestHeader"] = *setup->requestHeader;
  return KZRequestBuild{std::move(dict), std::move(specialTexts), std::move(body)};
}

std::optional<platform::Bytes> KZNetwork::getCacheWithSetup(const std::shared_ptr<KZRequestSetup>& setup) {
  return KZNetworkBase::getCacheWithSetup(setup);
}

// An empty cached body counts as no cache.
bool KZNetwork::hasCacheWithSetup(const std::shared_ptr<KZRequestSetup>& setup) {
  auto body = getCacheWithSetup(setup);
  return body && !body->empty();
}

std::vector<platform::HttpCookie> KZNetwork::sessionCookies() { return KZNetworkBase::sessionCookies(); }
void KZNetwork::clearSession() { KZNetworkBase::clearSession(); }
void KZNetwork::clearCookiesWithURL(const std::optional<std::string>& url) { KZNetworkBase::clearCookiesWithURL(url); }
std::optional<std::vector<platform::HttpCookie>> KZNetwork::cookiesWithURL(const std::optional<std::string>& url) {
  return KZNetworkBase::getCookiesWithURL(url);
}

// ---- Exchange objects

std::shared_ptr<KZNetworkBase> KZNetwork::createNetworkWithSetups(
    const std::vector<std::shared_ptr<KZRequestSetup>>& setups) {
  if (setups.empty()) {
    KZLOG(1, "请求配置不能为空！");
    return nullptr;
  }
  auto key = getNetWorkKey(setups);
  if (!key) {
    KZLOG(1, "setup配有误,serverURL,functionId,params至少有一个字段不为空");
    return nullptr;
  }
  return createNetworkWithKey(*key);
}

std::shared_ptr<KZNetworkBase> KZNetwork::createNetworkWithKey(const std::string& key) {
  std::shared_ptr<KZNetworkBase> net;
  // An exchange object already under this key is reused in place, so the list needs no change;
  // otherwise a free or new one is registered.
  if (auto it = requestList_.find(key); it != requestList_.end()) {
    net = it->second;
    net->cancelForcec();  // the identical request before it reports back as cancelled
  } else {
    net = getAvailableNetworkWithKey(key);
  }
  // Reset comes before the object is marked busy, and callers set blocks and canCancel only after
  // this returns, so those settings belong to the new request.
  net->setDelegate(shared_from_this());
  net->reset();
  net->setAvailable(false);
  return net;
}

std::shared_ptr<KZNetworkBase> KZNetwork::getAvailableNetworkWithKey(const std::string& key) {
  // Takes the most recently freed object first. Entries are only hints: each is popped and checked
  // again, since the object may have been destroyed, reused or unregistered since it was noted.
  while (!freed_.empty()) {
    auto net = freed_.back().lock();
    freed_.pop_back();
    if (!net) continue;
    inFreed_.erase(net.get());
    if (!net->available()) continue;  // taken again since
    auto registered = keyOfNetwork_.find(net.get());
    if (registered == keyOfNetwork_.end()) continue;  // no longer in the list
    // A reused object moves to the key of the request it now carries, so that the next
    // identical request finds and takes it over, and a cancel of this request reaches it.
    unregisterNetwork(requestList_.find(registered->second));
    registerNetwork(key, net);
    return net;
  }
  // No free object was left, so the list grows by one.
  auto net = KZNetworkBase::initWithDelegate(shared_from_this());
  registerNetwork(key, net);
  return net;
}

void KZNetwork::registerNetwork(const std::string& key, const std::shared_ptr<KZNetworkBase>& net) {
  auto [it, added] = requestList_.emplace(key, net);
  // emplace leaves an existing entry alone, so a replaced object's reverse entry is removed before
  // the new object takes its place.
  if (!added) {
    keyOfNetwork_.erase(it->second.get());
    it->second = net;
  }
  keyOfNetwork_[net.get()] = key;
}

void KZNetwork::unregisterNetwork(std::map<std::string, std::shared_ptr<KZNetworkBase>>::iterator it) {
  if (it == requestList_.end()) return;
  // The reverse entry goes first because its key is read through the iterator that the next line
  // invalidates.
  keyOfNetwork_.erase(it->second.get());
  requestList_.erase(it);
}

void KZNetwork::noteFree(KZNetworkBase& net) {
  // Refuses busy objects, ones already noted and ones outside the request list; spares are
  // therefore never handed out from freed_.
  if (!net.available() || inFreed_.count(&net) || !keyOfNetwork_.count(&net)) return;
  inFreed_.insert(&net);
  freed_.push_back(net.weak_from_this());
}

std::shared_ptr<KZNetworkBase> KZNetwork::spareNetwork() {
  std::shared_ptr<KZNetworkBase> net;
  // Reuses an idle spare if there is one, so spares_ grows only when all of them are busy.
  for (auto& spare : spares_)
    if (spare->available()) net = spare;
  if (!net) {
    net = KZNetworkBase::initWithDelegate(shared_from_this());
    spares_.push_back(net);
  }
  net->setDelegate(shared_from_this());
  net->reset();
  net->setAvailable(false);
  return net;
}

// ---- Starting

void KZNetwork::answerNotStarted(const std::shared_ptr<KZRequestSetup>& setup) {
  // Every request gets an answer: one that cannot be sent counts as not started.
  if (setup) setup->callCancel();
}

void KZNetwork::startWithSetup(const std::shared_ptr<KZRequestSetup>& setup, FinishBlock didFinish,
                               CancelBlock didCancel) {
  // Returns without touching the blocks when there is no setup or the orchestrator is torn down.
  if (!setup || tornDown_) return;
  setup->finishBlock = std::move(didFinish);
  setup->cancelBlock = std::move(didCancel);
  auto key = keyForSetup(setup);  // worked out once for the whole start
  if (key && !relaunches_.empty()) {
    // An identical request waiting for its retry is taken over like a running one.
    cancelRelaunches([&key](const KZRequestSetup& other) { return keyOf(other) == key; }, RelaunchEnd::TakenOver);
  }
  auto prepared = prepareExchange(setup, key);
  if (!prepared) return;
  // Either cache flag sends the request through the look-up, which then decides about the network.
  if (setup->shouldCache || setup->shouldCacheReRequest) {
    startWithCache(prepared->net, setup, prepared->build);
    return;
  }
  startNetworkWith(prepared->net, setup, prepared->build);
}

void KZNetwork::startWithSetup(const std::shared_ptr<KZRequestSetup>& setup, KZRequestSetup::FormDataBlock formData,
                               KZRequestSetup::ProgressBlock uploadProgess, FinishBlock didFinish,
                               CancelBlock didCancel) {
  if (setup) {
    setup->formDataBlock = std::move(formData);
    setup->uploadProgess = std::move(uploadProgess);
  }
  startWithSetup(setup, std::move(didFinish), std::move(didCancel));
}

void KZNetwork::startNetworkWith(const std::shared_ptr<KZNetworkBase>& net,
                                 const std::shared_ptr<KZRequestSetup>& setup, const KZRequestBuild& build) {
  if (!net || !setup || build.params.is_null()) return;
  // The dialog goes up before the request is sent, so that even an immediate answer finds a dialog
  // to take down.
  if (setup->showDailog()) showWaitDailog(setup->loadingText, net, setup->mask);
  net->requestWithSetup(setup, build);
}

// Runs several setups on one exchange object. If the second of three has no server URL, the key
// comes from the other two, the second is answered with its cancel block, and the queue starts
// with two requests.
void KZNetwork::startWithSetups(const std::vector<std::shared_ptr<KZRequestSetup>>& setups,
                                const std::optional<std::string>& loadingText, bool waitDailog, bool canCancel,
                                QueueBlock didFinish, QueueBlock didCancel, bool mask) {
  if (setups.empty() || tornDown_) return;
  auto net = createNetworkWithSetups(setups);
  if (!net) {
    for (const auto& setup : setups) answerNotStarted(setup);
    if (didCancel) didCancel();
    return;
  }
  net->queueFinishBlock = std::move(didFinish);
  net->queueCancelBlock = std::move(didCancel);
  net->setCanCancel(canCancel);
  size_t added = 0;
  for (const auto& setup : setups) {
    auto params = buildUpParamsWithRequestSetup(setup);
    if (!params) {
      answerNotStarted(setup);
      continue;
    }
    net->addRequestToQueueWithSetup(setup, *params);
    ++added;
  }
  // Nothing could be queued, so the object is given back. The cancel block is moved out before
  // reset and called last, when the object is free for whatever the block starts.
  if (added == 0) {
    net->setAvailable(true);
    auto cancelBlock = std::move(net->queueCancelBlock);
    net->reset();
    if (cancelBlock) cancelBlock();
    return;
  }
  if (waitDailog) showWaitDailog(loadingText, net, mask);
  net->startQueueRequest();
}

// ---- Answers

void KZNetwork::complete(const std::shared_ptr<KZNetworkBase>& net, const std::shared_ptr<KZRequestSetup>& setup,
                         const nlohmann::json& data, const std::optional<platform::Error>& error) {
  if (!setup) return;
  if (net && net->isQueue()) {
    setup->callFinish(data, error);
    // Below the count only the member is answered. Once the index reaches it, the queue's own
    // block follows the last member's answer.
    if (net->indexOfCurrentRequest() >= net->countOfRequests()) {
      hideWaitDailogWithNetwork(net);
      // Both queue blocks are cleared before the call, so neither can run twice and the block may
      // start a new queue on this object.
      auto block = std::move(net->queueFinishBlock);
      net->queueFinishBlock = nullptr;
      net->queueCancelBlock = nullptr;
      if (block) block();
    }
    return;
  }
  // A request that was taken over must not end the dialog of the request that took its object.
  auto running = net ? net->runningSetup() : nullptr;
  if (net && (!running || running == setup)) hideWaitDailogWithNetwork(net);
  setup->callFinish(data, error);
}

void KZNetwork::networkDidCancel(KZNetworkBase& base, const KZResponseInfo& info) {
  // Holds the exchange object for the whole callback, since the blocks called below may remove it
  // from the lists.
  auto net = base.shared_from_this();
  // Noted before the blocks run, so a request started from a cancel block can already reuse the
  // object.
  noteFree(base);
  if (auto setup = info.requestSetupModel) {
    if (setup->cancelBlock) cancelLastKZNetworkLoading();
    setup->callCancel();
  }
  if (net->isQueue() && net->indexOfCurrentRequest() >= net->countOfRequests()) {
    hideWaitDailogWithNetwork(net);
    auto block = std::move(net->queueCancelBlock);
    net->queueFinishBlock = nullptr;
    net->queueCancelBlock = nullptr;
    if (block) block();
  }
}

// ---- Cancel and destruction

void KZNetwork::cancel() {
  cancelRelaunches([](const KZRequestSetup&) { return true; }, RelaunchEnd::Cancelled);
  // Cancelling runs callers' blocks, which may start requests and change the lists. The loops walk
  // copies, which also keep the objects alive.
  auto list = requestList_;
  for (auto& [key, net] : list) net->cancel();
  auto spares = spares_;
  for (auto& net : spares) net->cancel();
}

// Each object is told to stop before the last references held here are dropped, and all the
// indexes are emptied together so that no raw pointer outlives its object in them.
void KZNetwork::destroyAll() {
  for (auto& [key, net] : requestList_) net->destroy();
  for (auto& net : spares_) net->destroy();
  KZLOG(3, "销毁%d个请求", int(requestList_.size()));
  requestList_.clear();
  keyOfNetwork_.clear();
  freed_.clear();
  inFreed_.clear();
  spares_.clear();
}

void KZNetwork::cancelLoadingWhenDestroy() {
  for (auto& [key, net] : requestList_) hideWaitDailogWithNetwork(net);
  for (auto& net : spares_) hideWaitDailogWithNetwork(net);
}

void KZNetwork::teardown() {
  if (tornDown_) return;
  // Set first, so a start made from here on is refused. Dialogs must be closed before destroyAll,
  // because they are found through the lists it empties.
  tornDown_ = true;
  cancelRelaunches([](const KZRequestSetup&) { return true; }, RelaunchEnd::Silently);
  cancelLoadingWhenDestroy();
  destroyAll();
}

// ---- Wait dialog

void KZNetwork::showWaitDailog(const std::optional<std::string>& text, const std::shared_ptr<KZNetworkBase>& net,
                               bool mask) {
  // The previous dialog is dismissed first, so a new one replaces it.
  cancelLastKZNetworkLoading();
  KZNetWaitDialog::sharedKZNetWaitDialog().startKZNetworkLoading(text, net, mask);
}

void KZNetwork::hideWaitDailogWithNetwork(const std::shared_ptr<KZNetworkBase>& net) {
  KZNetWaitDialog::sharedKZNetWaitDialog().endKZNetworkLoading(net);
}

void KZNetwork::cancelLastKZNetworkLoading() { KZNetWaitDialog::sharedKZNetWaitDialog().cancelLastKZNetworkLoading(); }

std::optional<KZNetwork::Prepared> KZNetwork::prepareExchange(const std::shared_ptr<KZRequestSetup>& setup,
                                                              const std::optional<std::string>& key) {
  // Without a key the setup goes through createNetworkWithSetups, which logs the reason and
  // returns null, so the request is answered as not started.
  auto net = key ? createNetworkWithKey(*key) : createNetworkWithSetups({setup});
  if (!net) {
    answerNotStarted(setup);
    return std::nullopt;
  }
  net->setCanCancel(setup->canCancel());
  // Built for every start and relaunch, so that the time stamp and the signature are fresh.
  auto build = buildUpRequestWithSetup(setup);
  if (!build) {
    // The unused object is released before the caller is answered. It must be marked available
    // first, or noteFree would ignore it.
    net->setAvailable(true);
    noteFree(*net);
    answerNotStarted(setup);
    return std::nullopt;
  }
  return Prepared{net, std::move(*build)};
}
