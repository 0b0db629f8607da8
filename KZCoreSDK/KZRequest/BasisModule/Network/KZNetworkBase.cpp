#include "KZNetworkBase.h"

#include <algorithm>
#include <mutex>

#include "KZLog.h"
#include "KZLogRedaction.h"
#include "KZMultipartFormData.h"
#include "KZNetworkCache.h"
#include "KZRequestSetup.h"
#include "KZUtilsFunctions.h"
#include "platform/AsciiText.h"
#include "platform/FormEncoding.h"
#include "platform/SmallSort.h"
#include "platform/URL.h"

std::shared_ptr<KZNetworkBase> KZNetworkBase::initWithDelegate(const std::shared_ptr<KZNetworkBaseDelegate>& delegate) {
  auto base = std::shared_ptr<KZNetworkBase>(new KZNetworkBase());
  base->delegate_ = delegate;
  base->reset();
  return base;
}

KZNetworkBase::~KZNetworkBase() { destroy(); }

platform::DispatchQueue& KZNetworkBase::ioQueue() {
  static std::shared_ptr<platform::DispatchQueue> queue = platform::DispatchQueue::serial("com.zqmobile.networkbase");
  return *queue;
}

KZNetworkBase::Prepared KZNetworkBase::prepare(const KZRequestSetup& setup, const nlohmann::json& params,
                                               KZRequestParts parts) {
  Prepared p;
  // Every pair, in the dictionaries' order, as views of the texts where they stand: the preset's
  // common texts, the keys in the dictionaries, and the texts of their values made here.
  const nlohmann::json* dicts[3] = {nullptr, nullptr, nullptr};  // body, specialParams, sign
  size_t madeCount = 0;
  for (size_t i = 0; i < 3; ++i) {
    static constexpr const char* kParts[] = {"body", "specialParams", "sign"};
    if (i == 1 && parts.specialTexts) continue;
    const nlohmann::json* dict = nullptr;
    if (i == 0 && parts.body) {
      dict = parts.body;
    } else if (auto it = params.find(kParts[i]); it != params.end()) {
      dict = &*it;
    }
    if (!dict || !dict->is_object() || dict->empty()) continue;
    dicts[i] = dict;
    madeCount += dict->size();
  }
  std::vector<std::string> made;  // sized once: the views below point into its texts
  made.reserve(madeCount);
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  pairs.reserve(madeCount + (parts.specialTexts ? parts.specialTexts->size() : 0));
  for (size_t i = 0; i < 3; ++i) {
    if (i == 1 && parts.specialTexts) {
      for (const auto& [key, text] : *parts.specialTexts) pairs.emplace_back(key, text);
      continue;
    }
    if (!dicts[i]) continue;
    for (auto it = dicts[i]->begin(); it != dicts[i]->end(); ++it) {
      const nlohmann::json& value = it.value();
      made.push_back(value.is_array()    ? kzutils::arrayToJson(KZObject(value))
                     : value.is_object() ? kzutils::dictionaryToJson(KZObject(value))
                                         : platform::parameterText(value));
      pairs.emplace_back(it.key(), made.back());
    }
  }
  // The pairs joined, with room for all of them made once; a query part leads with "&".
  const bool query = setup.functionId.has_value();
  size_t pairsSize = 0;
  for (const auto& [key, text] : pairs) pairsSize += key.size() + text.size() + 2;
  p.plainPairs.reserve(pairsSize);
  p.escapedPairs.reserve(pairsSize + pairsSize / 2);
  const bool logging = KZLog::isOutputOn();  // the logged copy of the pairs is made only to be written
  std::string loggedPairs;
  for (const auto& [key, text] : pairs) {
    if (query || !p.plainPairs.empty()) {
      p.plainPairs += '&';
      p.escapedPairs += '&';
    }
    p.plainPairs.append(key).append(1, '=').append(text);
    p.escapedPairs.append(key).append(1, '=');
    platform::appendPercentEscaped(p.escapedPairs, text);  // as escapeURIComponent does
    if (logging) {
      if (!loggedPairs.empty()) loggedPairs += '&';
      loggedPairs.append(key).append(1, '=');
      loggedPairs.append(KZLogRedaction::isSecretName(key) ? std::string_view(KZLogRedaction::kMask) : text);
    }
  }
  // The form: each key once in byte order, the last of equal keys winning; encoded here, once.
  platform::stableSortSmall(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t kept = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i + 1 < pairs.size() && pairs[i + 1].first == pairs[i].first) continue;
    pairs[kept++] = pairs[i];
  }
  pairs.resize(kept);
  p.form.encoded.reserve(pairsSize + pairsSize / 2);
  for (const auto& [key, text] : pairs) {
    if (!p.form.encoded.empty()) p.form.encoded += '&';
    platform::appendPercentEscaped(p.form.encoded, key);
    p.form.encoded += '=';
    platform::appendPercentEscaped(p.form.encoded, text);
  }
  // The pairs as texts of their own only for a body built in parts, the one that reads them.
  if (setup.formDataBlock) {
    p.form.fields.reserve(pairs.size());
    for (const auto& [key, text] : pairs) p.form.fields.emplace_back(key, text);
  }
  std::string base = params.value("url", std::string());
  p.prefix = query ? base + *setup.functionId : base;
  p.targetURL.reserve(p.prefix.size() + p.escapedPairs.size());
  p.targetURL.append(p.prefix).append(p.escapedPairs);
  std::string method = params.value("method", std::string());
  p.post = method == "POST";
  p.requestURL = p.post ? p.prefix : p.targetURL;
  KZLOG(3, "functionId: %@, request url:%@, request params:%@", setup.functionId.value_or(""), p.prefix, loggedPairs);

  // The header set belongs to this request alone.
  p.options.timeout = setup.timeOut > 0 ? setup.timeOut : (p.post ? 30 : 10);
  std::optional<std::string> callerCookie;
  bool callerHost = false;
  if (params.contains("requestHeader") && params["requestHeader"].is_object()) {
    const auto& headers = params["requestHeader"];
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      std::string value = it.value().is_string() ? it.value().get<std::string>() : platform::parameterText(it.value());
      if (platform::equalsIgnoringAsciiCase(it.key(), "host")) callerHost = true;
      if (it.key() == "Cookie") {
        callerCookie = value;
        continue;
      }
      p.options.headers.emplace_back(it.key(), value);
    }
  }
  const auto url = platform::URL::parse(p.requestURL);  // once: the session manager is told it was checked
  p.options.checkedHttpURL = url && url->isHttp();
  if (!callerHost && url && !url->host.empty()) p.options.headers.emplace_back("Host", url->host);
  std::string joined;
  for (const auto& cookie : KZHTTPAPISessionManager::shareSession().cookieStore().cookiesForURL(p.requestURL)) {
    joined += (joined.empty() ? "" : ";") + cookie.name + "=" + cookie.value;
  }
  if (callerCookie && !callerCookie->empty()) {
    std::string merged = joined.empty() || callerCookie->find(joined) != std::string::npos
                             ? *callerCookie
                             : *callerCookie + ";" + joined;
    p.options.headers.emplace_back("Cookie", merged);
  } else if (!joined.empty()) {
    p.options.headers.emplace_back("Cookie", joined);
  }
  p.options.headers.emplace_back("Accept", "application/json");
  if (url && url->scheme == "https") {
    p.options.tls = KZHTTPAPISessionManager::requestTrust(setup.validatesSecureCertificate, p.requestURL);
  }
  return p;
}

std::shared_ptr<platform::HttpTask> KZNetworkBase::start(const std::shared_ptr<KZRequestSetup>& setup,
                                                         const nlohmann::json& params, KZRequestParts parts) {
  Prepared p = prepare(*setup, params, parts);
  setup->targetURL = std::move(p.targetURL);
  KZHTTPAPISessionManager::BodyBlock bodyBlock;
  if (setup->formDataBlock) {
    auto block = setup->formDataBlock;
    setup->formDataBlock = nullptr;  // the body is built once; a retry goes without it
    bodyBlock = [block](KZMultipartFormData& form) { block(form); };
  }
  // Progress only when someone listens: each report is a hand-off to the main thread.
  KZHTTPAPISessionManager::ProgressBlock progress;
  if (setup->uploadProgess) {
    std::weak_ptr<KZRequestSetup> weakSetup = setup;
    progress = [weakSetup](const platform::HttpProgress& progress) {
      if (auto s = weakSetup.lock(); s && s->uploadProgess) s->uploadProgess(progress.completed, progress.total);
    };
  }
  std::weak_ptr<KZNetworkBase> weakSelf = weak_from_this();
  uint64_t generation = generation_;
  auto sent = std::make_shared<const Sent>(
      Sent{std::move(p.requestURL), setup->isDebugMode ? std::move(p.plainPairs) : std::string()});
  auto success = [weakSelf, generation, setup, sent](const std::shared_ptr<platform::HttpTask>& task,
                                                     const std::optional<platform::HttpResponse>& response,
                                                     std::optional<platform::Bytes> body) {
    if (auto self = weakSelf.lock())
      self->done(generation, setup, *sent, task, response, std::move(body), std::nullopt);
  };
  auto failure = [weakSelf, generation, setup, sent](const std::shared_ptr<platform::HttpTask>& task,
                                                     const std::optional<platform::HttpResponse>& response,
                                                     const platform::Error& error) {
    if (auto self = weakSelf.lock()) self->done(generation, setup, *sent, task, response, std::nullopt, error);
  };
  return KZHTTPAPISessionManager::shareSession().isPostForm(p.post, sent->requestURL, p.form, bodyBlock, progress,
                                                            std::move(success), std::move(failure),
                                                            std::move(p.options));
}

void KZNetworkBase::done(uint64_t generation, const std::shared_ptr<KZRequestSetup>& setup, const Sent& sent,
                         const std::shared_ptr<platform::HttpTask>& task,
                         const std::optional<platform::HttpResponse>& response, std::optional<platform::Bytes> body,
                         const std::optional<platform::Error>& error) {
  const std::string& requestURL = sent.requestURL;
  const std::string& flatBody = sent.flatBody;
  // Destroyed, or cancelled with a notice: the caller has had its answer (or must get none).
  if (generation <= silencedUpTo_) return;
  if (isCancel_ && generation == generation_) return;
  KZResponseInfo info;
  info.requestSetupModel = setup;
  if (error)
    info.error = error;
  else if (body && !body->empty())
    info.result = std::move(body);
  if (response) {
    info.responseHeader = response->headerFields();
    if (response->statusCode != 0) {
      info.responseStatusCode = response->statusCode;
      std::string phrase = platform::HttpResponse::statusPhrase(response->statusCode);
      if (!phrase.empty()) info.responseStatusMessage = phrase;
    }
    if (std::string mime = response->mimeType(); !mime.empty()) info.mimetype = std::move(mime);
  }
  std::string cookieURL = task ? task->originalRequest().url : requestURL;
  auto cookies = KZHTTPAPISessionManager::shareSession().cookieStore().cookiesForURL(cookieURL);
  if (!cookies.empty()) info.responseCookie = cookiesToJson(cookies);
  if (info.responseStatusCode) {
    KZLOG(3, "Response statusCodeMessage ===%@ statusCode ===%@", info.responseStatusMessage.value_or(""),
          *info.responseStatusCode);
  }
  KZLOG(3, "Url ==== %@", setup->serverURL.value_or("") + setup->functionId.value_or(""));
  if (setup->isDebugMode) {
    nlohmann::json debug = {
        {"body", flatBody}, {"responseHeader", info.responseHeader}, {"responseCookie", cookiesToJson(cookies)}};
    if (!requestURL.empty()) debug["url"] = requestURL;
    if (info.result) {  // the body, moved there
      try {
        debug["responseString"] = nlohmann::json(platform::textOf(*info.result)).get<std::string>();
        (void)debug.dump();
      } catch (const nlohmann::json::exception&) {
        debug.erase("responseString");  // not UTF-8
      }
    } else {
      debug["responseString"] = "";
    }
    setup->setResponseInfo(debug);
  }
  if (!info.result && !info.error) {
    info.error = platform::Error(platform::kHttpResponseSerializationErrorDomain, -1,
                                 {{platform::kLocalizedDescriptionKey, "unknow error"}});
  }

  if (generation != generation_) {
    // An earlier request of this object, stopped when the object took the next one: it ends
    // through the failure road, and touches nothing of the request now running.
    if (!info.error || info.error->code != platform::kURLErrorCancelled) {
      info.result.reset();
      info.error = platform::Error(platform::kURLErrorDomain, platform::kURLErrorCancelled,
                                   {{platform::kLocalizedDescriptionKey, "cancelled"}});
    }
    auto delegate = delegate_.lock();
    if (delegate && delegate->answers(KZNetworkBaseDelegate::Op::DidFail)) delegate->networkDidFail(*this, info);
    return;
  }

  if (isQueue_) ++indexOfCurrentRequest_;
  if (!isQueue_) {
    available_ = true;
    singleTask_.reset();
  } else if (indexOfCurrentRequest_ == countOfRequests_) {
    available_ = true;
    queueTasks_.clear();
    queueSetupAndParams_.clear();
  }
  auto self = shared_from_this();  // the delegate may drop this object while it is told
  auto delegate = delegate_.lock();
  if (!delegate) return;
  if (info.error) {
    if (delegate->answers(KZNetworkBaseDelegate::Op::DidFail)) delegate->networkDidFail(*this, info);
  } else if (delegate->answers(KZNetworkBaseDelegate::Op::DidSuccess)) {
    delegate->networkDidSuccessTaking(*this, info);
  }
}

void KZNetworkBase::requestWithSetup(const std::shared_ptr<KZRequestSetup>& setup, const nlohmann::json& params) {
  startSingle(setup, params, {});
}

void KZNetworkBase::requestWithSetup(const std::shared_ptr<KZRequestSetup>& setup, const KZRequestBuild& build) {
  startSingle(setup, build.params, build.parts());
}

void KZNetworkBase::startSingle(const std::shared_ptr<KZRequestSetup>& setup, const nlohmann::json& params,
                                KZRequestParts parts) {
  if (!setup || params.is_null()) return;
  isCancel_ = false;
  isQueue_ = false;
  ++generation_;
  singleSetup_ = setup;
  singleTask_ = start(setup, params, parts);
}

void KZNetworkBase::addRequestToQueueWithSetup(const std::shared_ptr<KZRequestSetup>& setup,
                                               const nlohmann::json& params) {
  if (!setup || params.is_null()) return;
  queueSetupAndParams_.push_back({setup, params});
}

void KZNetworkBase::startQueueRequest() {
  isCancel_ = false;
  isQueue_ = true;
  ++generation_;
  countOfRequests_ = int64_t(queueSetupAndParams_.size());
  indexOfCurrentRequest_ = 0;
  queueTasks_.clear();
  auto entries = queueSetupAndParams_;
  for (const auto& entry : entries) {
    if (auto task = start(entry.setup, entry.params, {})) queueTasks_.push_back(task);
  }
}

void KZNetworkBase::cancelCast(bool notify) {
  isCancel_ = true;
  available_ = true;
  if (notify) {
    silencedUpTo_ = generation_;
  } else {
    // A silent stop: the stopped request still reports, as cancelled, so that its caller is
    // answered once even when no other request follows on this object.
    ++generation_;
  }
  auto self = shared_from_this();
  auto delegate = delegate_.lock();
  bool tell = notify && delegate && delegate->answers(KZNetworkBaseDelegate::Op::DidCancel);
  if (singleTask_) {
    singleTask_->cancel();
    if (tell && singleSetup_) {
      KZResponseInfo notice;
      notice.requestSetupModel = singleSetup_;
      delegate->networkDidCancel(*this, notice);
    }
  }
  if (!queueSetupAndParams_.empty()) {
    // The queue's tasks run to their end; their completions are ignored.
    queueTasks_.clear();
    auto entries = queueSetupAndParams_;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!notify) break;
      indexOfCurrentRequest_ = int64_t(i + 1);
      KZResponseInfo notice;
      notice.requestSetupModel = entries[i].setup;
      if (tell) delegate->networkDidCancel(*this, notice);
    }
    queueSetupAndParams_.clear();
  }
}

void KZNetworkBase::cancel() {
  if (canCancel_) cancelCast(true);
}

void KZNetworkBase::cancelForcec() { cancelCast(false); }

void KZNetworkBase::reset() {
  countOfRequests_ = 0;
  indexOfCurrentRequest_ = 0;
  canCancel_ = false;
  isQueue_ = false;
  isCancel_ = false;
  available_ = true;
  queueFinishBlock = nullptr;
  queueCancelBlock = nullptr;
}

void KZNetworkBase::destroy() {
  silencedUpTo_ = generation_;
  isQueue_ = false;
  isCancel_ = true;
  available_ = false;
  if (singleTask_) singleTask_->cancel();
  queueTasks_.clear();
}

nlohmann::json KZNetworkBase::cookiesToJson(const std::vector<platform::HttpCookie>& cookies) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : cookies) list.push_back(c.toJson());
  return list;
}

std::vector<platform::HttpCookie> KZNetworkBase::sessionCookies() {
  return KZHTTPAPISessionManager::shareSession().cookieStore().allCookies();
}

std::optional<std::vector<platform::HttpCookie>> KZNetworkBase::getCookiesWithURL(
    const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  return KZHTTPAPISessionManager::shareSession().cookieStore().cookiesForURL(*url);
}

void KZNetworkBase::clearCookiesWithURL(const std::optional<std::string>& url) {
  if (!url) return;
  auto& store = KZHTTPAPISessionManager::shareSession().cookieStore();
  for (const auto& cookie : store.cookiesForURL(*url)) store.deleteCookie(cookie);
}

void KZNetworkBase::clearSession() { KZHTTPAPISessionManager::shareSession().cookieStore().removeAll(); }

void KZNetworkBase::cacheWithInfo(const KZResponseInfo& info, const nlohmann::json* header) {
  auto setup = info.requestSetupModel;
  if (!setup) return;
  // A reply is kept only where it can be read back: by this request's own cache mode, or by a
  // reader of the same reply (a request with a cache age alone never reads the cache, and a
  // burst of such requests would otherwise fill the disk with replies nobody asks for).
  const bool reads = setup->failUseCache || setup->shouldCache || setup->shouldCacheReRequest;
  if (!reads && !(setup->cacheAge > 0)) return;
  auto& cache = KZNetworkCache::sharedCache();
  if (!reads && cache.wantsNothing()) return;
  // Stored and looked up under the same name for every method (see KZNetworkCache::urlWithSetup).
  std::string url = KZNetworkCache::urlWithSetup(*setup);
  double maxAge = setup->effectiveCacheAge();
  std::string scope = KZNetworkCache::currentUserScope();  // the user who asked, not whoever is in later
  // A reply that nothing reads back is known so in memory once the store has been listed: it
  // then costs no hand-off (which woke the cache queue for each reply of a burst).
  if (!reads && cache.wantedFromMemory(url, scope) == KZNetworkCache::Wanted::No) return;
  // Replies of a burst go to the cache queue together: one wake-up of its thread for all the
  // replies that came while it was busy, in the order they came.
  struct Store {
    std::string url;
    double maxAge;
    KZResponseInfo info;
    std::string scope;
    bool reads;
  };
  struct Pending {
    std::mutex mutex;
    std::vector<Store> stores;
  };
  static auto* pending = new Pending();  // never destroyed: the queue may still run at exit
  bool first;
  {
    std::lock_guard lock(pending->mutex);
    first = pending->stores.empty();
    auto& store = pending->stores.emplace_back(Store{std::move(url), maxAge, info, std::move(scope), reads});
    if (header) store.info.responseHeader = *header;
  }
  if (!first) return;  // the queue's next pass takes it
  ioQueue().async([] {
    std::vector<Store> batch;
    {
      std::lock_guard lock(pending->mutex);
      batch.swap(pending->stores);
    }
    auto& replies = KZNetworkCache::sharedCache();
    replies.indexStoredReplies();  // once: from then on unread replies are known on the main thread
    for (const auto& store : batch)
      if (store.reads || replies.isWanted(store.url, store.scope))
        replies.storeResponseForRequestURL(store.url, store.maxAge, store.info, store.scope);
  });
}

std::optional<platform::Bytes> KZNetworkBase::getCacheWithSetup(const std::shared_ptr<KZRequestSetup>& setup) {
  if (!setup) return std::nullopt;
  return KZNetworkCache::sharedCache().getCacheWithSetup(*setup);
}
