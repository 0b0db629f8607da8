/*
 * Carries out the public request calls: it makes sure that the "client/config" handshake has
 * brought client credentials, describes each call in a RequestSetup and hands it to KZNetwork. An
 * ordinary request made before the handshake first runs getReadyWithAppId and is sent from its
 * callback; cache reads, uploads and downloads go to KZNetwork directly. Two flags, used on the
 * main thread, record whether a handshake has succeeded or is running. Callers' blocks are wrapped
 * before they reach the network layer, so that their exceptions end here. Login, logout and a
 * finished handshake announce the resulting state by notification.
 */
#include "KZRequest.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "KZExceptionManager.h"
#include "KZLog.h"
#include "KZNetwork.h"
#include "KZNetworkBase.h"
#include "KZNetworkCache.h"
#include "KZNetworkReachabilityManager.h"
#include "KZRequestErrors.h"
#include "KZRequestTesting.h"
#include "RequestSetup.h"
#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/Format.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ThreadConfinement.h"

namespace {

// request() looks for this text anywhere in the function id, and a match is sent without waiting
// for a handshake. That is what lets the handshake itself through.
constexpr const char* kHandshakeFunction = "client/config";
constexpr double kCacheAge = 432000;  // five days

// Touched on the main thread only: the handshake runs one at a time because every reader and
// writer runs there.
bool gInitialSuccess = false;
// Set just before the handshake is sent and cleared on both ways out, finish and cancel. If either
// missed it, every later handshake would be turned away as already running.
bool gIsInitialing = false;

// Stands in as the target when a caller names none, because KZNetwork is given a reference and not
// a pointer.
class ClassTarget final : public KZRequestTarget {
 public:
  std::string targetDescription() const override { return "KZRequest"; }
};

// An unset text and an empty one are treated alike, as missing.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// Runs a caller's block; an exception it throws ends here, as a notice.
template <typename Block, typename... Args>
void guarded(const Block& block, Args&&... args) {
  // Callers may leave a block out; calling an empty std::function would throw.
  if (!block) return;
  try {
    block(std::forward<Args>(args)...);
  } catch (const std::exception& e) {
    KZRequest::showError(platform::format(" >>>> net work exception %@ <<<<", std::string(e.what())));
  } catch (...) {
    KZRequest::showError(platform::format(" >>>> net work exception %@ <<<<", std::string("unknown exception")));
  }
}

// Numbers are accepted as well as texts, so a timestamp is read whether the server sends it quoted
// or not. A null, a boolean, an array or an object counts as missing, and so does any key when
// data is not an object.
std::optional<std::string> textValue(const nlohmann::json& data, const char* key) {
  if (!data.is_object() || !data.contains(key)) return std::nullopt;
  const auto& value = data.at(key);
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return RequestSetup::parameterText(value);
  return std::nullopt;
}

// The server credentials of a "client/config" reply, or none when the reply has no usable
// client id and key (a code 0 without them is no handshake at all).
struct Credentials {
  std::optional<std::string> clientId, clientKey, timestamp, liveServerUrl, uid;
};
std::optional<Credentials> credentialsOf(const nlohmann::json& result) {
  if (!result.is_object() || !result.contains("data")) return std::nullopt;
  const auto& data = result.at("data");
  // The fields are filled by position and share one type, so a swapped pair would still compile.
  // The order must match the declaration in Credentials; store() depends on the argument order of
  // setClientId in the same way.
  Credentials c{textValue(data, "clientId"), textValue(data, "clientKey"), textValue(data, "timestamp"),
                textValue(data, "liveServerUrl"), textValue(data, "uid")};
  if (!present(c.clientId) || !present(c.clientKey)) return std::nullopt;
  return c;
}

void store(const Credentials& c) {
  RequestSetup::setClientId(c.clientId, c.clientKey, c.timestamp, c.liveServerUrl, c.uid);
}

// Class start: the reachability monitor runs, and a network that comes back retries the handshake.
void ensureStarted() {
  // The public calls that may be an application's first one come through here, so the monitor and
  // its observer are set up once however many calls follow.
  static std::once_flag once;
  std::call_once(once, [] {
    auto& monitor = KZNetworkReachabilityManager::sharedManager();
    if (!monitor.isMonitoring()) monitor.startMonitoring();
    platform::NotificationCenter::defaultCenter().addObserver(
        KZNetworkingReachabilityDidChangeNotification, [](const platform::Notification&) {
          int64_t status = KZNetworkReachabilityManager::sharedManager().networkReachabilityStatus();
          if (status != 1 && status != 2) return;
          auto run = [] {
            // Tested inside the block, since the flag may be read on the main thread only and the
            // notification may arrive elsewhere. Once a handshake has succeeded, later network
            // changes do nothing here.
            if (gInitialSuccess) return;
            // The application id and key are those kept by an earlier getReadyWithAppId, even one
            // whose handshake failed. Before any such call there is nothing to retry with.
            auto config = RequestSetup::getConfigCopy();
            if (present(config->appId()) && present(config->appKey()))
              KZRequest::getReadyWithAppId(config->appId(), config->appKey(), nullptr);
          };
          // The handshake state belongs to the main thread.
          platform::runOnMainThread(run);
        });
  });
}

// Builds the part of the setup that requests, cache reads and uploads share; the callers add what
// is special to them.
std::shared_ptr<RequestSetup> describe(const std::string& functionId, const nlohmann::json& params,
                                       const std::vector<std::string>& needSignKeys) {
  auto setup = RequestSetup::model();
  setup->functionId = functionId;
  // The setup gets its own copy, so the caller may change its JSON afterwards. Anything but an
  // object, such as null or an array, is replaced by an empty object.
  setup->params = std::make_shared<nlohmann::json>(params.is_object() ? params : nlohmann::json::object());
  setup->needSign = needSignKeys;
  return setup;
}

// Sends without looking at the handshake state, so it must be reached through request(), which
// checks that first.
void start(const std::string& functionId, const KZRequestTarget* target, bool waitLoading, const nlohmann::json& params,
           const std::vector<std::string>& needSignKeys, KZRequest::DidFinish didFinish,
           KZRequest::DidCancel didCancel) {
  auto setup = describe(functionId, params, needSignKeys);
  setup->waitDailog(waitLoading, true);
  setup->cacheAge = kCacheAge;
  KZNetwork::startWithTarget(
      target ? *target : KZRequest::classTarget(), setup,
      [didFinish = std::move(didFinish)](const nlohmann::json& data, const std::optional<platform::Error>& error) {
        guarded(didFinish, data, error);
      },
      [didCancel = std::move(didCancel)] { guarded(didCancel); });
}

}  // namespace

const KZRequestTarget& KZRequest::classTarget() {
  static auto* target = new ClassTarget();  // a class is never destroyed
  return *target;
}

// ---- Initialisation and login

void KZRequest::getReadyWithAppId(const std::optional<std::string>& appId, const std::optional<std::string>& appKey,
                                  const ReadyCallback& callback) {
  KZ_ASSERT_MAIN_THREAD();
  ensureStarted();
  // Stored before anything can fail, because request() and the network observer take the id and
  // key from here when they try the handshake again.
  RequestSetup::setAppId(appId, appKey);
  if (isReady()) {
    guarded(callback, true);
    return;
  }
  if (gIsInitialing) {
    // The caller is not queued behind the running handshake.
    if (callback) callback(false);
    return;
  }
  // Has to be set before the request goes out, so that a second call arriving in the meantime is
  // turned away.
  gIsInitialing = true;
  request(
      kHandshakeFunction, nlohmann::json::object(), {},
      [callback](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        // Cleared before the callback runs, so that a callback told false can start another
        // handshake at once.
        gIsInitialing = false;
        auto credentials = error ? std::nullopt : credentialsOf(result);
        if (!credentials) {
          if (!error) KZLOG(1, "%@", std::string("client/config answered without client credentials"));
          guarded(callback, false);
          return;
        }
        // The flag and the credentials are in place before the callback runs, so requests made
        // inside it are sent directly. The notification follows only after the callback.
        gInitialSuccess = true;
        store(*credentials);
        guarded(callback, true);
        checkInitialStatus();
      },
      [callback] {
        gIsInitialing = false;
        guarded(callback, false);
      });
}

// Runs the handshake again even when credentials exist, and changes neither of the two flags. The
// old credentials are put aside first and come back if the new handshake fails or is cancelled, so
// a failed attempt does not cost the application its working ones.
void KZRequest::forceReinitialWithCallBack(const ReadyCallback& callback) {
  ensureStarted();
  auto snapshot = std::shared_ptr<KZConfig_Private>(RequestSetup::getConfigCopy());
  // From here on requests are signed with the application key.
  RequestSetup::setClientId(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // Serves both the failed and the cancelled case. The credentials go back before the callback
  // hears false, so a request made there already uses them.
  auto restore = [snapshot, callback] {
    RequestSetup::setClientId(snapshot->clientId(), snapshot->clientKey(), snapshot->timestamp(),
                              snapshot->liveServerUrl(), snapshot->uid());
    guarded(callback, false);
  };
  request(
      kHandshakeFunction, nlohmann::json::object(), {},
      [callback, restore](const nlohmann::json& result, const std::optional<platform::Error>& error) {
        auto credentials = error ? std::nullopt : credentialsOf(result);
        if (!credentials) {
          restore();
          return;
        }
        store(*credentials);
        guarded(callback, true);
      },
      restore);
}

bool KZRequest::isReady() { return RequestSetup::isReady(); }
bool KZRequest::hasLogin() { return RequestSetup::hasLogin(); }
// Tells whether getReadyWithAppId has completed a handshake, whereas isReady() asks RequestSetup
// about the state it keeps.
bool KZRequest::initialSuccess() { return gInitialSuccess; }
bool KZRequest::isInitialing() { return gIsInitialing; }

void KZRequest::loginWithToken(const std::optional<std::string>& token) {
  ensureStarted();
  RequestSetup::setToken(token);
  checkInitialStatus();
}

void KZRequest::logout() {
  ensureStarted();
  // Read before the logout below, while the user whose replies are to be removed is still known.
  // An empty scope means that there is nothing to remove.
  std::string scope = KZNetworkCache::currentUserScope();
  RequestSetup::logout();
  // After the stores already queued, so that none of them brings a reply back.
  if (!scope.empty()) {
    KZNetworkBase::ioQueue().async([scope] { KZNetworkCache::sharedCache().removeRepliesOfUser(scope); });
  }
  checkInitialStatus();
}

// Posts on each call, whether or not the state has changed. Both halves are needed: after a
// handshake without a login, observers get the "uninitialed" notification.
void KZRequest::checkInitialStatus() {
  bool ready = isReady() && hasLogin();
  platform::NotificationCenter::defaultCenter().post(ready ? kNotificaiton_KZRequestInitialSuccess
                                                           : kNotificaiton_KZRequestUninitialed);
}

// ---- Requests

void KZRequest::request(const std::string& functionId, const nlohmann::json& params,
                        const std::vector<std::string>& needSignKeys, DidFinish didFinish, DidCancel didCancel) {
  request(functionId, nullptr, false, params, needSignKeys, std::move(didFinish), std::move(didCancel));
}

void KZRequest::request(const std::string& functionId, const KZRequestTarget* target, const nlohmann::json& params,
                        const std::vector<std::string>& needSignKeys, DidFinish didFinish, DidCancel didCancel) {
  request(functionId, target, false, params, needSignKeys, std::move(didFinish), std::move(didCancel));
}

void KZRequest::request(const std::string& functionId, const KZRequestTarget* target, bool waitLoading,
                        const nlohmann::json& params, const std::vector<std::string>& needSignKeys, DidFinish didFinish,
                        DidCancel didCancel) {
  KZ_ASSERT_MAIN_THREAD();
  ensureStarted();
  // Three ways lead on from here: send now, send after a handshake, or fail for want of an
  // application id and key. The flag is read directly, hence the main-thread check above.
  if (functionId.find(kHandshakeFunction) != std::string::npos || gInitialSuccess) {
    start(functionId, target, waitLoading, params, needSignKeys, std::move(didFinish), std::move(didCancel));
    return;
  }
  auto config = RequestSetup::getConfigCopy();
  if (present(config->appId()) && present(config->appKey())) {
    // A target that goes away during the handshake is not answered, like any other of its requests.
    std::weak_ptr<const void> alive = target ? target->liveness() : std::weak_ptr<const void>();
    getReadyWithAppId(config->appId(), config->appKey(),
                      [functionId, target, alive, waitLoading, params, needSignKeys, didFinish, didCancel](bool ok) {
                        // The target is a raw pointer kept across the handshake, so its liveness
                        // must be tested before start() uses it. If it is gone, neither block is
                        // called.
                        if (target && alive.expired()) return;
                        if (ok)
                          start(functionId, target, waitLoading, params, needSignKeys, didFinish, didCancel);
                        else
                          guarded(didCancel);
                      });
    return;
  }
  // Reported through didFinish before request() returns, so a caller must be ready for its block
  // to run during the call.
  guarded(didFinish, nlohmann::json(), platform::Error(KZRequestValueError, -1, {{"msg", "未设置AppId或AppKey"}}));
}

// Does not wait for a handshake. An error and a cancellation both reach the block as a JSON null,
// so the block cannot tell them apart; the difference shows only in the log.
void KZRequest::requestGetCache(const std::string& functionId, const nlohmann::json& params,
                                const std::vector<std::string>& needSignKeys, const CacheCallback& cache) {
  ensureStarted();
  auto setup = describe(functionId, params, needSignKeys);
  // This flag marks the setup as a cache read; requests sent by start() set only the age.
  setup->shouldCache = true;
  setup->cacheAge = kCacheAge;
  KZNetwork::startWithTarget(
      classTarget(), setup,
      [cache](const nlohmann::json& data, const std::optional<platform::Error>& error) {
        if (!cache) return;
        if (error) {
          KZLOG(3, " >>>> get cache error %@ <<<<", error->description());
          guarded(cache, nlohmann::json());
        } else {
          KZLOG(3, " >>>> get cache success -> %@ <<<<", platform::jsonText(data));
          guarded(cache, data);
        }
      },
      [cache] {
        KZLOG(3, " >>>> get cache canceled <<<<");
        guarded(cache, nlohmann::json());
      });
}

// Starts two separate exchanges, the cache read first, so the cache block and didFinish each get
// an answer of their own.
void KZRequest::requestGetCacheFirst(const std::string& functionId, const nlohmann::json& params,
                                     const std::vector<std::string>& needSignKeys, const CacheCallback& cache,
                                     DidFinish didFinish) {
  requestGetCache(functionId, params, needSignKeys, cache);
  // Copies didFinish, and must do so before the call below moves it away. With no cancel block in
  // this signature, a cancelled request is reported to didFinish as kNetworkError_Canceled.
  DidCancel cancelled = [didFinish] {
    guarded(didFinish, nlohmann::json(), platform::Error(kNetworkError_Canceled, -1, nlohmann::json::object()));
  };
  request(functionId, params, needSignKeys, std::move(didFinish), std::move(cancelled));
}

// Goes straight to KZNetwork with the class target, with no handshake first, no wait dialog and no
// cache age.
void KZRequest::uploadTo(const std::string& functionId, const nlohmann::json& params,
                         const std::vector<std::string>& needSignKeys, FormDataBlock body, UploadProgress progress,
                         DidFinish didFinish, DidCancel didCancel) {
  ensureStarted();
  auto setup = describe(functionId, params, needSignKeys);
  KZRequestSetup::FormDataBlock formData;
  // The wrapper is made only when there is a block. Wrapping an empty one would leave the setup
  // with a block that looks set but does nothing; the progress block below follows the same rule.
  if (body) formData = [body = std::move(body)](KZMultipartFormData& form) { guarded(body, form); };
  KZRequestSetup::ProgressBlock uploadProgress;
  if (progress) {
    uploadProgress = [progress = std::move(progress)](int64_t done, int64_t total) { guarded(progress, done, total); };
  }
  setup->formDataBlock = std::move(formData);
  setup->uploadProgess = std::move(uploadProgress);
  KZNetwork::startWithTarget(
      classTarget(), setup,
      [didFinish = std::move(didFinish)](const nlohmann::json& data, const std::optional<platform::Error>& error) {
        guarded(didFinish, data, error);
      },
      [didCancel = std::move(didCancel)] { guarded(didCancel); });
}

void KZRequest::downLoad(const std::string& url, DownloadProgress progress, DownloadComplete complete) {
  // A plain GET: no readiness check, no signature, no common parameters. Text that is no URL
  // goes through as it stands and comes back as the session's bad-URL error.
  platform::HttpRequest request;
  request.url = url;
  KZConnectionModel::ProgressBlock progressBlock;
  if (progress)
    progressBlock = [progress = std::move(progress)](const platform::HttpProgress& p) { guarded(progress, p); };
  KZConnectionModel::CompletionHandlerBlock completion;
  // Without a caller's block the completion stays empty. Otherwise response, file, data and error
  // are passed on as they come, and each may be absent.
  if (complete) {
    completion = [complete = std::move(complete)](
                     const std::optional<platform::HttpResponse>& response,
                     const std::optional<std::filesystem::path>& file, const std::optional<platform::Bytes>& data,
                     const platform::OptionalError& error) { guarded(complete, response, file, data, error); };
  }
  KZNetwork::sendAsynchronousRequest(request, std::move(progressBlock), std::move(completion));
}

// The text goes to the log only; the user sees the same fixed notice whatever went wrong.
void KZRequest::showError(const std::string& text) {
  KZLOG(1, "%@", text);  // the text is never a format
  KZExceptionManager::showNotice("网络解析出现错误");
}

bool KZRequest::waitForPendingWork(double seconds) {
  auto& loop = platform::RunLoop::main();
  auto& clock = platform::Clock::current();
  // One deadline covers all three waits. With 5 seconds given and 2 spent on the first, the others
  // share the remaining 3. left() never falls below 0.
  const double deadline = clock.monotonic() + seconds;
  auto left = [&] { return std::max(0.0, deadline - clock.monotonic()); };
  // Work already queued to the main thread first: it may start requests (a delivery report).
  bool queued = false;
  platform::DispatchQueue::main().async([&queued] { queued = true; });
  if (!loop.runUntil([&] { return queued; }, left())) return false;
  // Comes before the wait for the write queue, because a request that finishes now may still queue
  // a write.
  if (!loop.runUntil([] { return !KZNetwork::hasPendingWork(); }, left())) return false;
  // The write queue runs in order: once this block has run, every write queued before it is done.
  auto written = std::make_shared<std::atomic<bool>>(false);
  // The block shares ownership of the flag, so it can still set it after a timeout has ended this
  // call.
  KZNetworkBase::ioQueue().async([written] { written->store(true); });
  return loop.runUntil([&] { return written->load(); }, left());
}

// Puts back the state that a handshake and a login leave behind. The once_flag in ensureStarted
// stays set, so the network observer is kept and not added a second time.
void KZRequestTesting::resetForTesting() {
  gInitialSuccess = false;
  gIsInitialing = false;
  // A fresh process knows no application, client credentials or login: a kept client id would
  // make the next handshake look done and sign for a cloud that never issued it.
  RequestSetup::setAppId(std::nullopt, std::nullopt);
  RequestSetup::setClientId(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  RequestSetup::setToken(std::nullopt);
  // Comes last, once the flags and credentials are already back at their initial state.
  KZNetwork::clear();
  KZNetwork::clearDownloads();
}
