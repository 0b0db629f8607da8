/*
 * Pairs each request with a transfer and steers the two from creation to start or cancel. A
 * session makes the task suspended, and nothing is sent until resume() hands its transfer to one
 * of two engines. When the transfer ends, HttpTransfer::conclude() writes state, response and
 * final URL back into the task under the task's mutex. The session keeps weak pointers to its
 * tasks, under a mutex of its own, so that invalidation can cancel those still alive. The rule for
 * plain http and the checks on resume data are here too.
 */
#include "platform/HttpSession.h"
#include "platform/AsciiText.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "HttpEngine.h"
#include "HttpLoopEngine.h"
#include "platform/Directories.h"
#include "platform/JsonLimits.h"
#include "platform/RunLoop.h"
#include "platform/Settings.h"
#include "platform/URL.h"

namespace platform {

namespace {

// Shared by every session in the process, so identifiers do not repeat between sessions; the first
// task gets 1.
std::atomic<uint64_t> gNextTaskId{1};

// The process id keeps processes that share a download folder apart, the counter keeps downloads
// within one apart: the first call in process 4120 gives "download-4120-1.part".
std::string uniqueName() {
  static std::atomic<uint64_t> counter{0};
  return "download-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
}

}  // namespace

// MARK: - Task

HttpTask::HttpTask(Kind kind, HttpRequest request)
    : identifier_(gNextTaskId++), kind_(kind), request_(std::move(request)), currentURL_(request_.url) {}

HttpTask::~HttpTask() = default;

// Returns a copy made under the lock, since conclude() may replace the string from another thread.
// Until then it is the request's own URL, afterwards the one reached through redirects.
std::string HttpTask::currentURL() const {
  std::lock_guard lock(mutex_);
  return currentURL_;
}

// Empty until the transfer ends, and still empty afterwards when no HTTP status arrived.
std::optional<HttpResponse> HttpTask::response() const {
  std::lock_guard lock(mutex_);
  return response_;
}

HttpTask::State HttpTask::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void HttpTask::resume() {
  std::shared_ptr<HttpTransfer> transfer;
  {
    std::lock_guard lock(mutex_);
    // Only the first resume() gets past this; a repeated one, or one after a cancel, does nothing.
    if (state_ != State::Suspended || !transfer_) return;
    state_ = State::Running;
    transfer = transfer_;
    // A data task that starts on the main thread and reports there runs on the main run loop:
    // no hand-off to the I/O thread and back for each exchange.
    if (kind_ == Kind::Data && RunLoop::isMainThread() &&
        transfer->completionQueue().kind() == DispatchQueue::Kind::Main)
      transfer->loopEngine = &HttpLoopEngine::main();
  }
  // From here the transfer owns the task, so the caller may drop its pointer while the request
  // runs. The two then hold each other until conclude() resets this one.
  transfer->task = shared_from_this();
  if (transfer->loopEngine) {
    transfer->loopEngine->start(transfer);
  } else {
    HttpEngine::shared().start(transfer);
  }
}

void HttpTask::cancel() {
  std::shared_ptr<HttpTransfer> transfer;
  bool wasSuspended = false;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Completed || state_ == State::Canceling || !transfer_) return;
    wasSuspended = state_ == State::Suspended;
    state_ = State::Canceling;
    transfer = transfer_;
  }
  // Makes conclude() report a cancel whatever result code libcurl gives, and stops a retry on a
  // fresh connection.
  transfer->cancelRequested = true;
  // No engine knows a suspended transfer, so it is ended here. Its completion is still queued, not
  // run inside this call.
  if (wasSuspended) {
    transfer->task = shared_from_this();
    HttpTransfer::complete(transfer, CURLE_ABORTED_BY_CALLBACK);
  } else if (transfer->loopEngine) {
    transfer->loopEngine->cancel(transfer);
  } else {
    HttpEngine::shared().cancel(transfer);
  }
}

void HttpTask::cancelByProducingResumeData(std::function<void(std::optional<Bytes>)> handler) {
  std::shared_ptr<HttpTransfer> transfer;
  {
    std::lock_guard lock(mutex_);
    transfer = transfer_;
  }
  // Only downloads have a partial file to resume from; for a data task this is a plain cancel and
  // the handler is not called.
  if (!transfer || kind_ != Kind::Download) {
    cancel();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // conclude() deletes the partial file of a cancelled download that has no handler, so an empty
    // one is replaced by a block that does nothing. It must be in place before cancel(), which
    // ends a suspended task at once.
    transfer->resumeHandler = handler ? std::move(handler) : [](const std::optional<Bytes>&) {};
  }
  cancel();
}

// MARK: - Session

HttpSession::Configuration HttpSession::Configuration::ephemeral() {
  Configuration configuration;
  configuration.cookieStore = std::make_shared<HttpCookieStore>();
  return configuration;
}

namespace {

bool isLoopbackHost(std::string host) {
  // An IPv6 host may come in URL brackets: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host == "::1") return true;
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

// A request or reply in clear to another machine shows the token and the signature to anyone on
// the way: plain http goes only to this machine, unless the host says otherwise.
bool HttpSession::allowsTransport(const std::string& text) {
  auto url = URL::parse(text);
  // Text that does not parse passes here; HttpTransfer::configure() rejects it before asking about
  // the transport.
  return !url || allowsTransport(*url);
}

bool HttpSession::allowsTransport(const URL& url) {
  if (url.scheme != "http" || isLoopbackHost(url.host)) return true;
  const std::string allow = asciiLowercase(Settings::shared().value("KZ_ALLOW_INSECURE_HTTP", ""));
  return allow == "1" || allow == "yes" || allow == "true";
}

HttpSession::HttpSession(Configuration configuration) : configuration_(std::move(configuration)) {
  auto& settings = Settings::shared();
  if (configuration_.proxy.empty()) configuration_.proxy = settings.value("KZ_HTTP_PROXY", "");
  if (configuration_.downloadDirectory.empty()) {
    configuration_.downloadDirectory = Directories::temporary() / "downloads";
  }
  makePrivateDirectories(configuration_.downloadDirectory);
  // Transfers read this copy, so it is taken only after the defaults above are filled in.
  sharedConfiguration_ = std::make_shared<const Configuration>(configuration_);
}

HttpSession::~HttpSession() = default;

std::shared_ptr<HttpSession> HttpSession::make(Configuration configuration) {
  return std::shared_ptr<HttpSession>(new HttpSession(std::move(configuration)));
}

DispatchQueue& HttpSession::completionQueue() const {
  return configuration_.completionQueue ? *configuration_.completionQueue : DispatchQueue::main();
}

std::shared_ptr<HttpTask> HttpSession::makeTask(HttpTask::Kind kind, HttpRequest request) {
  auto task = std::shared_ptr<HttpTask>(new HttpTask(kind, std::move(request)));
  auto transfer = std::make_shared<HttpTransfer>();
  // Weak, because the task owns the transfer: a task that is never resumed goes away with its
  // caller's pointer.
  transfer->weakTask = task;
  transfer->configuration = sharedConfiguration_;
  task->transfer_ = transfer;
  std::lock_guard lock(mutex_);
  // Tasks that ended or were dropped are swept now and then, not at every new one.
  if (tasks_.size() >= sweepAt_) {
    std::erase_if(tasks_, [](const std::weak_ptr<HttpTask>& t) {
      // state() takes the task's mutex while the session's is held, so code holding a task's mutex
      // must not take the session's.
      auto live = t.lock();
      return !live || live->state() == HttpTask::State::Completed;
    });
    // Doubling keeps sweeps rare as the list grows: 100 tasks left means the next sweep at 200, 10
    // left means at 64.
    sweepAt_ = std::max<size_t>(64, tasks_.size() * 2);
  }
  tasks_.push_back(task);
  return task;
}

std::shared_ptr<HttpTask> HttpSession::dataTask(HttpRequest request, ProgressHandler uploadProgress,
                                                ProgressHandler downloadProgress, DataCompletion completion) {
  auto task = makeTask(HttpTask::Kind::Data, std::move(request));
  auto& t = *task->transfer_;
  t.uploadProgress = std::move(uploadProgress);
  t.downloadProgress = std::move(downloadProgress);
  t.dataCompletion = std::move(completion);
  // An invalidated session still returns a task, already cancelled; the blocks are set first so
  // that its completion hears of it.
  if (invalidated_) task->cancel();
  return task;
}

std::shared_ptr<HttpTask> HttpSession::downloadTask(HttpRequest request, ProgressHandler progress,
                                                    Destination destination, DownloadCompletion completion) {
  auto task = makeTask(HttpTask::Kind::Download, std::move(request));
  auto& t = *task->transfer_;
  t.downloadProgress = std::move(progress);
  t.destination = std::move(destination);
  t.downloadCompletion = std::move(completion);
  // Only a name so far: onBody() creates the file when the first bytes of a successful reply
  // arrive.
  t.partialPath = configuration_.downloadDirectory / uniqueName();
  if (invalidated_) task->cancel();
  return task;
}

std::shared_ptr<HttpTask> HttpSession::downloadTask(const Bytes& resumeData, ProgressHandler progress,
                                                    Destination destination, DownloadCompletion completion) {
  auto data = parseJsonBounded(textOf(resumeData));
  if (!data.is_object() || !data.contains("url") || !data["url"].is_string()) return nullptr;
  auto partial = partialFileOf(resumeData);
  if (!partial) return nullptr;
  std::error_code ec;
  std::filesystem::path file = *partial;

  HttpRequest request;
  request.url = data["url"].get<std::string>();
  if (data.contains("timeout") && data["timeout"].is_number()) request.timeout = data["timeout"].get<double>();
  if (data.contains("headers") && data["headers"].is_array()) {
    for (const auto& pair : data["headers"]) {
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
        request.setHeader(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
  }
  if (data.contains("tls") && data["tls"].is_object()) {
    const auto& tls = data["tls"];
    // A key missing from the resume data leaves verification on.
    request.tls.verifyPeer = tls.value("verifyPeer", true);
    request.tls.verifyHost = tls.value("verifyHost", true);
    request.tls.pinnedPublicKey = tls.value("pinnedPublicKey", std::string());
    if (tls.contains("caFile") && tls["caFile"].is_string()) request.tls.caFile = tls["caFile"].get<std::string>();
  }
  std::string validator = data.value("validator", std::string());
  // Without a validator the server cannot tell us whether the file changed: start over.
  int64_t offset = validator.empty() ? 0 : int64_t(std::filesystem::file_size(file, ec));
  // With 1000 bytes on disk the request asks for "1000-". An unchanged file comes back as 206 and
  // is appended; a changed one comes as a full 200, and onBody() starts the file over.
  if (!validator.empty()) request.setHeader("If-Range", validator);
  auto task = makeTask(HttpTask::Kind::Download, std::move(request));
  auto& t = *task->transfer_;
  t.downloadProgress = std::move(progress);
  t.destination = std::move(destination);
  t.downloadCompletion = std::move(completion);
  t.partialPath = file;
  // If the size could not be read, offset is meaningless; 0 asks for the whole file.
  t.resumeOffset = ec ? 0 : offset;
  if (invalidated_) task->cancel();
  return task;
}

std::optional<std::filesystem::path> HttpSession::partialFileOf(const Bytes& resumeData) const {
  auto data = parseJsonBounded(textOf(resumeData));
  if (!data.is_object() || !data.contains("file") || !data["file"].is_string()) return std::nullopt;
  // Only a partial file of our own download folder: resume data is outside input to us.
  std::error_code ec;
  std::filesystem::path file = data["file"].get<std::string>();
  auto folder = std::filesystem::weakly_canonical(configuration_.downloadDirectory, ec);
  // Resolving links and ".." before comparing means that "downloads/../x.part" is refused, and so
  // is a file in a subfolder.
  auto parent = std::filesystem::weakly_canonical(file, ec).parent_path();
  if (ec || parent != folder || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

void HttpSession::discardResumeData(const Bytes& resumeData) {
  if (auto file = partialFileOf(resumeData)) {
    std::error_code ec;
    std::filesystem::remove(*file, ec);
  }
}

void HttpSession::invalidateAndCancel() {
  // Set before the list is collected: a task listed too late for the loop below finds the flag
  // when its maker checks it.
  invalidated_ = true;
  std::vector<std::shared_ptr<HttpTask>> live;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : tasks_) {
      if (auto task = weak.lock()) live.push_back(task);
    }
    tasks_.clear();
  }
  // Cancelled after the session's mutex is released, so engine work does not hold up makeTask() on
  // other threads.
  for (auto& task : live) task->cancel();
}

}  // namespace platform
