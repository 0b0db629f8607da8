// The second half of the request orchestrator: the reply cache modes, reading a reply body,
// the envelope and failure hooks, completion, and delayed retries.
#include <algorithm>

#include "KZLog.h"
#include "KZNetwork.h"
#include "KZNetworkCache.h"
#include "KZPlistJson.h"
#include "KZRequestErrors.h"
#include "KZUTF8.h"
#include "platform/AsciiText.h"
#include "platform/Format.h"
#include "platform/HttpTypes.h"
#include "platform/JsonLimits.h"
#include "platform/RunLoop.h"
#include "platform/URL.h"

namespace {

std::string_view textOf(const platform::Bytes& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

platform::Error parserError(int64_t code, const char* text) {
  return platform::Error(ParserJsonErrorDomain, code, {{platform::kLocalizedDescriptionKey, text}});
}

bool hasHeader(const KZResponseInfo& info) { return info.responseHeader.is_object() && !info.responseHeader.empty(); }

// The answer data of a success: the reply (holding the response header already, see
// networkDidSuccess) with the status keys of the response.
// Taken by value: callers move the reply in, since a copy of a large reply costs as much again.
nlohmann::json answerData(nlohmann::json data, const KZResponseInfo& info) {
  if (info.responseStatusCode) data["responseStatusCode"] = *info.responseStatusCode;
  if (info.responseStatusMessage) data["responseStatusMessage"] = *info.responseStatusMessage;
  return data;
}

// Sets a key of an object for the length of one call, then puts back what stood there, so that
// a hook can see the reply with extra keys without the whole reply being copied.
class ScopedKey {
 public:
  ScopedKey(nlohmann::json& object, const char* key, nlohmann::json value) : object_(object), key_(key) {
    if (auto it = object_.find(key_); it != object_.end()) previous_ = std::move(*it);
    object_[key_] = std::move(value);
  }
  // Putting a key back can only fail when memory runs out, and then ending the process is right.
  ~ScopedKey() {  // NOLINT(bugprone-exception-escape)
    if (previous_)
      object_[key_] = std::move(*previous_);
    else
      object_.erase(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

 private:
  nlohmann::json& object_;
  const char* key_;
  std::optional<nlohmann::json> previous_;
};

nlohmann::json statusOnly(const KZResponseInfo& info) {
  nlohmann::json data = nlohmann::json::object();
  if (info.responseStatusCode) data["responseStatusCode"] = *info.responseStatusCode;
  if (info.responseStatusMessage) data["responseStatusMessage"] = *info.responseStatusMessage;
  return data;
}

bool isCancellation(const std::optional<platform::Error>& error) {
  return error && error->domain == platform::kURLErrorDomain && error->code == platform::kURLErrorCancelled;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// ---- Reading a reply body

std::optional<nlohmann::json> KZNetwork::parserJsonWithData(const platform::Bytes& data,
                                                            std::optional<platform::Error>* error) {
  // White space around the value is not part of it (some gateways add line ends in front).
  // The body is read in place: a copy of a large reply would cost as much again.
  std::string_view text = platform::trimmed(textOf(data));
  std::optional<nlohmann::json> result;
  bool object = text.size() >= 2 && text.front() == '{' && text.back() == '}';
  bool array = text.size() >= 2 && text.front() == '[' && text.back() == ']';
  if (object || array) {
    // Nesting deeper than any cloud reply is refused like any other text that is no JSON.
    auto parsed = platform::parseJsonBounded(text);
    if (!parsed.is_discarded() && (object ? parsed.is_object() : parsed.is_array())) result = std::move(parsed);
  }
  if (!result) {
    if (error) *error = parserError(1, "无法解析JSON数据");
    return std::nullopt;
  }
  if (text == "{}" || text == "[]") {
    if (error) *error = parserError(2, "服务器返回空数据");
  }
  return result;
}

std::optional<nlohmann::json> KZNetwork::parseXMLWithData(const platform::Bytes& data) {
  if (data.empty() || data.size() > UINT32_MAX) return std::nullopt;
  // The old text form is not read by libplist; its empty dictionary is what replies carry.
  std::string_view text = platform::trimmed(textOf(data));
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}' &&
      platform::trimmed(text.substr(1, text.size() - 2)).empty())
    return nlohmann::json::object();
  bool xml = text.starts_with("<?xml") || text.starts_with("<plist") || text.starts_with("<!DOCTYPE plist");
  bool binary = data.size() >= 8 && std::equal(data.begin(), data.begin() + 6, "bplist");
  if (!xml && !binary) return std::nullopt;
  return KZPlistDictionary(textOf(data), KZPlistIntegers::Unsigned);
}

// ---- Cache modes

void KZNetwork::startWithCache(const std::shared_ptr<KZNetworkBase>& net, const std::shared_ptr<KZRequestSetup>& setup,
                               const KZRequestBuild& sentNow) {
  // Sent after the look-up: with the parameters as they are now, which the signature covers.
  KZRequestBuild build = sentNow;
  if (build.body) build.body = std::make_shared<const nlohmann::json>(*build.body);
  std::weak_ptr<KZNetwork> weak = weak_from_this();
  uint64_t generation = net->generation();
  // Replies of this request are kept from now on, also those of identical requests that do not
  // read the cache themselves (the refresh of a cache-first read).
  KZNetworkCache::sharedCache().noteWanted(KZNetworkCache::urlWithSetup(*setup));
  // The look-up reads files; the answer is given on the main thread, in look-up order.
  cacheQueue_->async([weak, net, setup, build, generation] {
    auto body = getCacheWithSetup(setup);
    platform::DispatchQueue::main().async([weak, net, setup, build, generation, body] {
      auto self = weak.lock();
      if (!self || self->tornDown_) return;
      // Has another request started on the object since the look-up began?
      bool objectTaken = net->generation() != generation;
      if (!body) {
        // Nothing stored: send the request, on another object when the first one is taken,
        // so that the request running there is not stopped.
        self->startNetworkWith(objectTaken ? self->spareNetwork() : net, setup, build);
        return;
      }
      self->deliverCached(net, setup, *body, generation);
      if (setup->shouldCacheReRequest && !setup->shouldCache) {
        // Refresh: the stored reply has answered; the new one only passes the hooks and the cache.
        auto again = self->createNetworkWithSetups({setup});
        if (again) {
          again->setCanCancel(setup->canCancel());
          self->startNetworkWith(again, setup, build);
        }
      }
    });
  });
}

void KZNetwork::deliverCached(const std::shared_ptr<KZNetworkBase>& net, const std::shared_ptr<KZRequestSetup>& setup,
                              const platform::Bytes& body, uint64_t generation) {
  // The object is freed only when no other request has started on it meanwhile.
  if (net->generation() == generation) {
    net->reset();
    noteFree(*net);
  }
  KZResponseInfo info;
  info.requestSetupModel = setup;
  info.result = body;
  networkDidSuccessTaking(*net, info);
}

// ---- Replies

void KZNetwork::networkDidSuccess(KZNetworkBase& base, const KZResponseInfo& info) {
  KZResponseInfo taken = info;
  networkDidSuccessTaking(base, taken);
}

void KZNetwork::networkDidSuccessTaking(KZNetworkBase& base, KZResponseInfo& info) {
  noteFree(base);
  auto setup = info.requestSetupModel;
  if (!setup || tornDown_) return;
  auto net = base.shared_from_this();
  static const platform::Bytes kNoBody;
  const platform::Bytes& body = info.result ? *info.result : kNoBody;
  std::optional<nlohmann::json> reply;
  std::optional<platform::Error> error;
  if (info.mimetype && info.mimetype->find("image") != std::string::npos) {
    reply = nlohmann::json{{"result", nlohmann::json::binary(body)}};
  } else if (setup->parseType == 0) {
    reply = parserJsonWithData(body, &error);
    if (error) {
      if (auto dict = parseXMLWithData(body)) {
        reply = std::move(dict);
        error.reset();
      }
    }
  } else if (setup->parseType == 1) {
    reply = parseXMLWithData(body);
  } else {
    reply = nlohmann::json::binary(body);
  }
  if (!error && reply && !reply->is_object()) reply = nlohmann::json{{"baseData", std::move(*reply)}};

  // A reply with content answers with the response header in it: moved in once, here, so that
  // the hook sees it too (a copy for the hook and another for the answer cost as much as the
  // parse). The reply cache stores it from there; a failure takes it back.
  const bool headerInReply = !error && reply && !reply->empty() && hasHeader(info);
  if (headerInReply) (*reply)["responseHeader"] = std::move(info.responseHeader);
  if (!error && setup->exceptionHandlerBlock) {
    // The hook sees the reply with the request's identifier and the response header beside it.
    std::optional<nlohmann::json> none;  // made only when there is no reply: the hook sees an object
    nlohmann::json& checked = reply ? *reply : none.emplace(nlohmann::json::object());
    std::optional<ScopedKey> identifier, header;
    if (setup->identifier) identifier.emplace(checked, "requestSetupModel", *setup->identifier);
    if (!headerInReply && hasHeader(info)) header.emplace(checked, "responseHeader", info.responseHeader);
    error = setup->exceptionHandlerBlock(checked);
  }

  if (reply && !error) {
    KZNetworkBase::cacheWithInfo(info, headerInReply ? &reply->at("responseHeader") : nullptr);
    complete(net, setup, answerData(std::move(*reply), info), std::nullopt);
    return;
  }
  if (headerInReply) info.responseHeader = std::move(reply->at("responseHeader"));
  if (error && setup->exceptionPostBlock) setup->exceptionPostBlock(info.toJson(), error);
  if (setup->isWaitForQueue) {
    hideWaitDailogWithNetwork(net);
    setup->clearBlocks();
    return;
  }
  completeFailure(net, setup, info, error, true);
}

void KZNetwork::networkDidFail(KZNetworkBase& base, const KZResponseInfo& info) {
  noteFree(base);
  auto setup = info.requestSetupModel;
  if (!setup || tornDown_) return;
  auto net = base.shared_from_this();
  if (setup->failUseCache && !isCancellation(info.error)) {
    std::weak_ptr<KZNetwork> weak = weak_from_this();
    cacheQueue_->async([weak, net, info] {
      auto body = getCacheWithSetup(info.requestSetupModel);
      platform::DispatchQueue::main().async([weak, net, info, body] {
        auto self = weak.lock();
        if (!self || self->tornDown_) return;
        if (body) {
          auto cached = info;
          cached.result = body;
          cached.error.reset();
          self->networkDidSuccessTaking(*net, cached);
        } else {
          self->failAfterLookup(net, info);
        }
      });
    });
    return;
  }
  failAfterLookup(net, info);
}

void KZNetwork::failAfterLookup(const std::shared_ptr<KZNetworkBase>& net, const KZResponseInfo& info) {
  auto setup = info.requestSetupModel;
  if (setup->exceptionPostBlock) setup->exceptionPostBlock(info.toJson(), info.error);
  completeFailure(net, setup, info, info.error, false);
}

void KZNetwork::completeFailure(const std::shared_ptr<KZNetworkBase>& net, const std::shared_ptr<KZRequestSetup>& setup,
                                const KZResponseInfo& info, const std::optional<platform::Error>& error,
                                bool fromReply) {
  // A request stopped because an identical one took its place is answered, never retried:
  // its relaunch would in turn stop the request that replaced it.
  bool retry = setup->retryInterval && !setup->retryInterval->empty() && !isCancellation(error);
  auto finish = [this, net, setup, info, error, fromReply] {
    complete(net, setup, fromReply ? info.toJson() : statusOnly(info), error);
  };
  // With retries left the caller hears nothing yet; the last attempt's outcome answers it.
  if (retry && retryWithNetwork(setup, info)) return;
  finish();
}

// ---- Retries

bool KZNetwork::retryWithNetwork(const std::shared_ptr<KZRequestSetup>& setup, const KZResponseInfo&) {
  if (!setup->retryInterval || setup->retryInterval->empty()) return false;
  ++setup->retryIndex;
  if (setup->retryIndex < int32_t(setup->retryInterval->size())) {
    double delay = (*setup->retryInterval)[size_t(setup->retryIndex)];
    downgrade(*setup);
    retryLastSetup_ = setup;
    scheduleRelaunch(setup, delay);
    return true;
  }
  setup->retryIndex = -1;
  setup->retryInterval.reset();
  // Only this description's own relaunch may go: another one still owes its caller an answer.
  cancelRelaunches([&setup](const KZRequestSetup& other) { return &other == setup.get(); }, RelaunchEnd::Silently);
  return false;
}

void KZNetwork::downgrade(KZRequestSetup& setup) {
  if (!setup.serverURL) return;
  auto url = platform::URL::parse(*setup.serverURL);
  if (!url || url->host.empty()) return;
  bool hasOriginalHost = setup.originalHost && !setup.originalHost->empty();
  // The scheme is never lowered from https to http: a retry must not send the request, its
  // token and its signature in the clear. Without an original host a retry is a plain one.
  if (!hasOriginalHost) return;
  KZLOG(3, "httpdns请求失败, 降级重试一次, ip url:%@", *setup.serverURL);
  std::string rewritten = *setup.serverURL;
  replaceAll(rewritten, url->host, *setup.originalHost);
  setup.serverURL = rewritten;
  setup.originalHost.reset();
  setup.switchHttpDomainWhenWrong = false;
  setup.retryIndex = -1;
  setup.retryInterval.reset();
  KZLOG(3, "httpdns请求失败, 降级重试一次, host url:%@", *setup.serverURL);
}

void KZNetwork::scheduleRelaunch(const std::shared_ptr<KZRequestSetup>& setup, double delay) {
  auto self = shared_from_this();
  auto timer = platform::Timer::make(std::max(0.0, delay), false, [self, setup](platform::Timer& fired) {
    auto& list = self->relaunches_;
    auto it = std::find_if(list.begin(), list.end(), [&](const Relaunch& r) { return r.timer.get() == &fired; });
    if (it == list.end()) return;
    list.erase(it);
    self->relaunchWithSetup(setup);
  });
  relaunches_.push_back({setup, timer});
  timer->schedule(platform::RunLoop::main());
}

void KZNetwork::relaunchWithSetup(const std::shared_ptr<KZRequestSetup>& setup) {
  if (!setup || tornDown_) return;
  auto prepared = prepareExchange(setup, keyForSetup(setup));
  if (!prepared) return;
  startNetworkWith(prepared->net, setup, prepared->build);
}

void KZNetwork::cancelRelaunches(const std::function<bool(const KZRequestSetup&)>& which, RelaunchEnd end) {
  std::vector<Relaunch> ended;
  for (auto it = relaunches_.begin(); it != relaunches_.end();) {
    if (which(*it->setup)) {
      it->timer->invalidate();
      ended.push_back(*it);
      it = relaunches_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& relaunch : ended) {
    auto& setup = relaunch.setup;
    setup->retryIndex = -1;
    if (end == RelaunchEnd::Cancelled) {
      setup->callCancel();
    } else if (end == RelaunchEnd::TakenOver) {
      setup->callFinish(nlohmann::json::object(),
                        platform::Error(platform::kURLErrorDomain, platform::kURLErrorCancelled,
                                        {{platform::kLocalizedDescriptionKey, "cancelled"}}));
    }
  }
}
