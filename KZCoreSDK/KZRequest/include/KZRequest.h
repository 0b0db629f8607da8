#pragma once
// The one door to the vendor cloud. Before the first ordinary request it makes sure that the
// initialisation handshake ("client/config") has fetched the server credentials; it keeps the
// login state and announces readiness with the two notifications below.
//
// Call it on the main thread. Every block may be absent (an absent block is not called); every
// block runs on the main thread, and a block that throws is caught and shown as an error notice.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KZMultipartFormData.h"
#include "KZRequestTarget.h"
#include "platform/Bytes.h"
#include "platform/Error.h"
#include "platform/HttpTypes.h"

#include "platform/Export.h"

KZ_API_BEGIN

// Posted with no object and no user info (the names are the system's own spelling).
// Ready (server credentials held) and logged in:
inline constexpr const char* kNotificaiton_KZRequestInitialSuccess = "kNotificaiton_KZRequestInitialSuccess";
// Not ready, or nobody logged in:
inline constexpr const char* kNotificaiton_KZRequestUninitialed = "kNotificaiton_KZRequestUninitialed";

class KZRequest {
 public:
  using ReadyCallback = std::function<void(bool ok)>;
  // Success: the decoded reply envelope (code, msg, data) with responseHeader,
  // responseStatusCode and responseStatusMessage added, and no error. Failure: an error and,
  // where there is one, the response information. A null result means none.
  using DidFinish = std::function<void(const nlohmann::json& result, const std::optional<platform::Error>& error)>;
  using DidCancel = std::function<void()>;
  // The cached reply, or null.
  using CacheCallback = std::function<void(const nlohmann::json& result)>;
  using FormDataBlock = std::function<void(KZMultipartFormData& formData)>;
  using UploadProgress = std::function<void(int64_t completed, int64_t total)>;
  using DownloadProgress = std::function<void(const platform::HttpProgress& progress)>;
  // Once per transfer: the response, the file location (already removed once read), the file's
  // bytes on success, and the error on failure; each may be absent.
  using DownloadComplete = std::function<void(
      const std::optional<platform::HttpResponse>& response, const std::optional<std::filesystem::path>& file,
      const std::optional<platform::Bytes>& data, const std::optional<platform::Error>& error)>;

  // --- Initialisation and login
  // Stores the application's id and key and runs the handshake unless the SDK is ready.
  // While a handshake is in flight, a second call is answered no at once.
  static void getReadyWithAppId(const std::optional<std::string>& appId, const std::optional<std::string>& appKey,
                                const ReadyCallback& callback);
  // Fetches the server credentials again; on failure the previous ones are restored.
  static void forceReinitialWithCallBack(const ReadyCallback& callback);
  static bool isReady();
  static bool hasLogin();
  static bool initialSuccess();
  static bool isInitialing();
  static void loginWithToken(const std::optional<std::string>& token);
  // Forgets the token and the logged-out user's cached replies.
  static void logout();
  // Posts one of the two readiness notifications.
  static void checkInitialStatus();

  // --- Requests
  // The ordinary request: every such request shares the orchestrator of the KZRequest class.
  static void request(const std::string& functionId, const nlohmann::json& params,
                      const std::vector<std::string>& needSignKeys, DidFinish didFinish, DidCancel didCancel);
  // On a target's own orchestrator (nullptr: the KZRequest class), without the wait dialog.
  static void request(const std::string& functionId, const KZRequestTarget* target, const nlohmann::json& params,
                      const std::vector<std::string>& needSignKeys, DidFinish didFinish, DidCancel didCancel);
  // The full form.
  static void request(const std::string& functionId, const KZRequestTarget* target, bool waitLoading,
                      const nlohmann::json& params, const std::vector<std::string>& needSignKeys, DidFinish didFinish,
                      DidCancel didCancel);
  // Answered from the reply cache when it holds a young enough reply, else from the cloud.
  static void requestGetCache(const std::string& functionId, const nlohmann::json& params,
                              const std::vector<std::string>& needSignKeys, const CacheCallback& cache);
  // The cached reply (or null) to the cache callback, then the cloud's reply to didFinish.
  static void requestGetCacheFirst(const std::string& functionId, const nlohmann::json& params,
                                   const std::vector<std::string>& needSignKeys, const CacheCallback& cache,
                                   DidFinish didFinish);
  // A signed multipart upload.
  static void uploadTo(const std::string& functionId, const nlohmann::json& params,
                       const std::vector<std::string>& needSignKeys, FormDataBlock body, UploadProgress progress,
                       DidFinish didFinish, DidCancel didCancel);

  // A resumable file download by plain GET. Asked again for the same URL, a paused download is
  // resumed (and answers the blocks it was started with); a running one is cancelled, answering
  // its caller with the cancellation error, and started afresh.
  static void downLoad(const std::string& url, DownloadProgress progress, DownloadComplete complete);

  // The notice for an exception thrown by a caller's block ("网络解析出现错误").
  static void showError(const std::string& text);

  // The target that stands for the KZRequest class itself (its orchestrator lives for the process).
  static const KZRequestTarget& classTarget();

  // Runs the main run loop until the request layer's pending work is done: requests still
  // running (the device controller's delivery reports to the cloud are sent after their callers
  // were answered), waiting relaunches, and reply-cache writes queued so far. A host calls it
  // on the main thread before it exits. False when the limit (seconds) came first.
  static bool waitForPendingWork(double seconds);

  KZRequest() = delete;
};

KZ_API_END
