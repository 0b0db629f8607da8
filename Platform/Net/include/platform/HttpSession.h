#pragma once
// An HTTP session over libcurl's multi interface. A data task started on the main thread that
// reports to the main queue (the default) runs on the main run loop and reports there in place,
// with no hand-off to another thread and back; every other transfer runs on one I/O thread and
// is handed to the session's completion queue. Progress always comes before the completion of
// the same task, and no end is reported inside the call to resume() or cancel().
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/DispatchQueue.h"
#include "platform/Error.h"
#include "platform/HttpCookieStore.h"
#include "platform/HttpTypes.h"
#include "platform/MultipartFormData.h"
#include "platform/URL.h"

#include "platform/Export.h"

namespace platform {
// The I/O engine's own types: named below as friends, never exported.
class KZ_PRIVATE HttpEngine;
class KZ_PRIVATE HttpLoopEngine;
struct KZ_PRIVATE HttpTransfer;
}  // namespace platform

KZ_API_BEGIN

namespace platform {

class HttpSession;

class HttpTask : public std::enable_shared_from_this<HttpTask> {
 public:
  enum class State { Suspended, Running, Canceling, Completed };
  enum class Kind { Data, Download };

  uint64_t identifier() const { return identifier_; }
  Kind kind() const { return kind_; }
  const HttpRequest& originalRequest() const { return request_; }
  // The URL being fetched now (after redirects), else the original one.
  std::string currentURL() const;
  std::optional<HttpResponse> response() const;
  State state() const;

  // Starts a suspended task; no effect on a running or finished one.
  void resume();
  // Stops the task; its completion reports kURLErrorCancelled.
  void cancel();
  // Downloads: stops the task and hands the data to resume it from (none when nothing can be
  // resumed) to the block, on the completion queue, before the completion reports the cancel.
  void cancelByProducingResumeData(std::function<void(std::optional<Bytes>)> handler);

  HttpTask(const HttpTask&) = delete;
  HttpTask& operator=(const HttpTask&) = delete;
  ~HttpTask();

 private:
  friend class HttpSession;
  friend struct HttpTransfer;
  friend class HttpEngine;
  friend class HttpLoopEngine;
  HttpTask(Kind kind, HttpRequest request);

  const uint64_t identifier_;
  const Kind kind_;
  const HttpRequest request_;
  mutable std::mutex mutex_;
  State state_ = State::Suspended;
  std::string currentURL_;
  std::optional<HttpResponse> response_;
  std::shared_ptr<HttpTransfer> transfer_;  // until the engine takes it
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // Open connections to one host, over all sessions, for each engine (the main run loop's and the
  // I/O thread's); further transfers wait for a free one.
  // Without a bound, a burst of requests opens one TLS connection each, and a server with a
  // small worker pool leaves most of them waiting until they time out.
  static constexpr long kMaximumConnectionsPerHost = 6;
  // Idle connections kept for reuse, over all hosts.
  static constexpr long kMaximumIdleConnections = 32;

  struct Configuration {
    // Cookies received are stored here and sent with requests that carry no Cookie field
    // of their own. None: no cookie handling.
    std::shared_ptr<HttpCookieStore> cookieStore;
    // Data-task replies must have a status of 200 to 299 and, when this list is not empty, a
    // media type from it ("image/*" matches every image type); replies without a type pass.
    bool validateResponses = true;
    std::vector<std::string> acceptableContentTypes;
    // CA file for requests that name none. Empty: the setting KZ_CA_FILE at each request, else the system bundle.
    std::string caFile;
    // Proxy for every request; empty: none (proxy variables of the environment are ignored).
    // Default: the setting KZ_HTTP_PROXY.
    std::string proxy;
    // Where completions and progress run; null: the main queue. Held, so that a serial queue
    // lives as long as a session that reports to it.
    std::shared_ptr<DispatchQueue> completionQueue;
    // Where downloads are written until they are done (private, 0700). Default: temporary()/downloads.
    std::filesystem::path downloadDirectory;

    static Configuration ephemeral();  // an in-memory cookie store, the defaults above
  };

  using ProgressHandler = std::function<void(const HttpProgress&)>;
  // The body is handed over, never copied: take it by value to keep it.
  using DataCompletion =
      std::function<void(const std::shared_ptr<HttpTask>& task, const std::optional<HttpResponse>& response,
                         std::optional<Bytes> body, const OptionalError& error)>;
  // Called on the I/O thread when a download has arrived: where to move the file.
  using Destination = std::function<std::filesystem::path(const HttpResponse& response)>;
  using DownloadCompletion =
      std::function<void(const std::shared_ptr<HttpTask>& task, const std::optional<HttpResponse>& response,
                         const std::optional<std::filesystem::path>& file, const OptionalError& error)>;

  static std::shared_ptr<HttpSession> make(Configuration configuration = Configuration::ephemeral());

  // Whether a request to this URL may go: https always; plain http only to this machine (a local
  // cloud), unless the KZ_ALLOW_INSECURE_HTTP setting is "1", "yes" or "true". A refused request
  // fails with kURLErrorAppTransportSecurityRequiresSecureConnection before it connects.
  static bool allowsTransport(const std::string& url);
  static bool allowsTransport(const URL& url);
  ~HttpSession();

  // Tasks start suspended: call resume().
  std::shared_ptr<HttpTask> dataTask(HttpRequest request, ProgressHandler uploadProgress,
                                     ProgressHandler downloadProgress, DataCompletion completion);
  std::shared_ptr<HttpTask> downloadTask(HttpRequest request, ProgressHandler progress, Destination destination,
                                         DownloadCompletion completion);
  // None when the resume data is not from this kind of session or its partial file is gone.
  std::shared_ptr<HttpTask> downloadTask(const Bytes& resumeData, ProgressHandler progress, Destination destination,
                                         DownloadCompletion completion);

  // Removes the partial file that resume data of this session points at (resume data that is
  // dropped would otherwise leave it behind). Ignores data from elsewhere.
  void discardResumeData(const Bytes& resumeData);

  // Cancels every task and refuses new ones.
  void invalidateAndCancel();
  bool isInvalidated() const { return invalidated_; }

  const Configuration& configuration() const { return configuration_; }
  HttpCookieStore* cookieStore() const { return configuration_.cookieStore.get(); }
  DispatchQueue& completionQueue() const;

 private:
  explicit HttpSession(Configuration configuration);
  std::shared_ptr<HttpTask> makeTask(HttpTask::Kind kind, HttpRequest request);
  std::optional<std::filesystem::path> partialFileOf(const Bytes& resumeData) const;
  friend class HttpEngine;
  friend class HttpTask;

  Configuration configuration_;
  std::shared_ptr<const Configuration> sharedConfiguration_;  // what every transfer reads
  std::atomic<bool> invalidated_{false};
  std::mutex mutex_;
  std::vector<std::weak_ptr<HttpTask>> tasks_;
  size_t sweepAt_ = 64;
};

}  // namespace platform

KZ_API_END
