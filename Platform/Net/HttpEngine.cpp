#include "HttpEngine.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/Directories.h"
#include "platform/Format.h"
#include "platform/Settings.h"
#include "platform/URL.h"

namespace platform {

namespace {

// Bodies of data tasks are held in memory, and a JSON reply takes about twenty times its size
// once parsed: a reply over 8 MiB (after decompression) is refused. The cloud's largest replies,
// the product and device lists, are a few hundred kilobytes; files come as downloads.
constexpr size_t kMaxDataBody = 8u * 1024u * 1024u;

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The longest wait a request may set: a longer or infinite one would overflow into no time-out.
constexpr double kMaximumTimeout = 24 * 3600;
// Stands for a plain-http request that HttpSession::allowsTransport refused.
constexpr CURLcode kInsecureTransportRefused = CURLE_LOGIN_DENIED;

Error urlError(int64_t code, const std::string& text, const std::string& url) {
  return Error(kURLErrorDomain, code, {{kLocalizedDescriptionKey, text}, {kErrorFailingURLKey, url}});
}

Error errorForResult(CURLcode result, const std::string& url) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT: return urlError(kURLErrorTimedOut, "The request timed out.", url);
    case CURLE_COULDNT_RESOLVE_HOST:
      return urlError(kURLErrorCannotFindHost, "A server with the specified hostname could not be found.", url);
    case CURLE_COULDNT_CONNECT: return urlError(kURLErrorCannotConnectToHost, "Could not connect to the server.", url);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CACERT_BADFILE:
      return urlError(kURLErrorServerCertificateUntrusted, "The certificate for this server is invalid.", url);
    case CURLE_SSL_CONNECT_ERROR:
      return urlError(kURLErrorSecureConnectionFailed, "A TLS error caused the secure connection to fail.", url);
    case CURLE_UNSUPPORTED_PROTOCOL: return urlError(kURLErrorUnsupportedURL, "unsupported URL", url);
    case CURLE_URL_MALFORMAT: return urlError(kURLErrorBadURL, "bad URL", url);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return urlError(kURLErrorNetworkConnectionLost, "The network connection was lost.", url);
    case CURLE_ABORTED_BY_CALLBACK: return urlError(kURLErrorCancelled, "cancelled", url);
    case kInsecureTransportRefused:
      return urlError(kURLErrorAppTransportSecurityRequiresSecureConnection,
                      "The resource could not be loaded because it requires a secure connection.", url);
    default: return urlError(kURLErrorUnknown, curl_easy_strerror(result), url);
  }
}

bool typeAccepted(const std::string& type, const std::vector<std::string>& accepted) {
  if (accepted.empty() || type.empty()) return true;
  for (const auto& candidate : accepted) {
    if (candidate == type) return true;
    if (candidate.ends_with("/*") && type.starts_with(candidate.substr(0, candidate.size() - 1))) return true;
  }
  return false;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  std::string line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or a 100 Continue): only the last one counts.
    t->response.headers.clear();
    t->sawStatus = true;
    auto space = line.find(' ');
    t->response.statusCode = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string::npos && colon > 0) {
    t->response.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  }
  return size * count;
}

bool isSuccess(long status) { return status >= 200 && status < 300; }

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t length = size * count;
  bool toFile = t->task->kind() == HttpTask::Kind::Download && isSuccess(t->response.statusCode);
  if (!toFile) {
    if (t->body.size() + length > kMaxDataBody) {
      t->bodyTooLarge = true;
      return 0;
    }
    t->body.insert(t->body.end(), data, data + length);
    return length;
  }
  if (!t->file) {
    std::error_code ec;
    if (t->response.statusCode == 206 && t->resumeOffset > 0) {
      // The server continues where the partial file stops.
      std::filesystem::resize_file(t->partialPath, uintmax_t(t->resumeOffset), ec);
      t->file = ec ? nullptr : openPrivateFile(t->partialPath, true);
    } else {
      t->resumeOffset = 0;  // a whole new body: start over
      t->file = openPrivateFile(t->partialPath, false);
    }
    if (!t->file) {
      t->fileFailed = true;
      return 0;
    }
  }
  if (std::fwrite(data, 1, length, t->file) != length) {
    t->fileFailed = true;
    return 0;
  }
  return length;
}

int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
  auto* t = static_cast<HttpTransfer*>(user);
  if (t->cancelRequested) return 1;
  DispatchQueue& queue = t->configuration.completionQueue ? *t->configuration.completionQueue : DispatchQueue::main();
  if (t->uploadProgress && ulNow != t->lastUp && ulTotal > 0) {
    t->lastUp = ulNow;
    HttpProgress p{int64_t(ulNow), int64_t(ulTotal)};
    auto handler = t->uploadProgress;
    queue.async([handler, p] { handler(p); });
  }
  if (t->downloadProgress && dlNow != t->lastDown && (dlNow > 0 || dlTotal > 0)) {
    t->lastDown = dlNow;
    int64_t offset = t->response.statusCode == 206 ? t->resumeOffset : 0;
    HttpProgress p{offset + int64_t(dlNow), dlTotal > 0 ? offset + int64_t(dlTotal) : -1};
    auto handler = t->downloadProgress;
    queue.async([handler, p] { handler(p); });
  }
  return 0;
}

std::string resumeValidator(const HttpResponse& response) {
  if (auto etag = response.header("ETag"); etag && !etag->starts_with("W/")) return *etag;
  if (auto modified = response.header("Last-Modified")) return *modified;
  return "";
}

}  // namespace

HttpTransfer::~HttpTransfer() {
  if (file) std::fclose(file);
  if (mime) curl_mime_free(mime);
  if (headerList) curl_slist_free_all(headerList);
  if (easy) curl_easy_cleanup(easy);
}

HttpEngine& HttpEngine::shared() {
  static HttpEngine engine;
  return engine;
}

HttpEngine::HttpEngine() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, HttpSession::kMaximumConnectionsPerHost);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, HttpSession::kMaximumIdleConnections);
  thread_ = std::thread([this] { loop(); });
}

HttpEngine::~HttpEngine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  thread_.join();
  for (auto& [easy, transfer] : running_) curl_multi_remove_handle(multi_, easy);
  running_.clear();
  curl_multi_cleanup(multi_);
}

void HttpEngine::start(std::shared_ptr<HttpTransfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    toStart_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

void HttpEngine::cancel(std::shared_ptr<HttpTransfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    toCancel_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

bool HttpEngine::configure(const std::shared_ptr<HttpTransfer>& transfer) {
  HttpTransfer& t = *transfer;
  const HttpRequest& request = t.task->originalRequest();
  auto url = URL::parse(request.url);
  if (!url || !url->isHttp()) return false;
  if (!HttpSession::allowsTransport(request.url)) {
    std::snprintf(t.errorText, sizeof t.errorText,
                  "plain http to %s refused: use https, or set KZ_ALLOW_INSECURE_HTTP=1 to allow it",
                  url->host.c_str());
    t.setupFailure = kInsecureTransportRefused;
    return false;
  }
  CURL* e = curl_easy_init();
  if (!e) return false;
  t.easy = e;
  curl_easy_setopt(e, CURLOPT_PRIVATE, transfer.get());
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Only http and https are ever followed, and a redirect never leaves https for http.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, url->scheme == "https" ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // An explicit (possibly empty) proxy keeps the environment's proxy variables out.
  curl_easy_setopt(e, CURLOPT_PROXY, t.configuration.proxy.c_str());
  // TLS: explicit CA file, at least TLS 1.2, checks as the request asks.
  // Read at each request, so that a host can point the kit at another CA at any time.
  std::string caFile = request.tls.caFile ? *request.tls.caFile : t.configuration.caFile;
  if (caFile.empty()) caFile = Settings::shared().value("KZ_CA_FILE", "/etc/ssl/certs/ca-certificates.crt");
  if (!caFile.empty()) {
    // The TLS library opens the file blocking: a FIFO there would hang this thread for good.
    if (auto problem = regularFileProblem(caFile)) {
      std::snprintf(t.errorText, sizeof t.errorText, "CA file unusable: %s", problem->c_str());
      t.setupFailure = CURLE_SSL_CACERT_BADFILE;
      return false;
    }
    curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
  }
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, request.tls.verifyPeer ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, request.tls.verifyHost ? 2L : 0L);
  if (!request.tls.pinnedPublicKey.empty()) {
    curl_easy_setopt(e, CURLOPT_PINNEDPUBLICKEY, request.tls.pinnedPublicKey.c_str());
  }
  double seconds =
      std::isfinite(request.timeout) ? std::clamp(request.timeout, 0.001, kMaximumTimeout) : kMaximumTimeout;
  auto ms = long(seconds * 1000.0);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms);
  if (t.task->kind() == HttpTask::Kind::Data) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ms);
  } else {
    // A download may take long: it fails when nothing arrives for the time-out.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, ms / 1000));
  }
  // gzip and deflate only: offered Brotli, a server compresses each small JSON reply at its
  // slowest setting, which costs more than the bytes it saves.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(e, CURLOPT_USERAGENT, "KZCoreSDK/1.0");
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, transfer.get());
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

  bool hasCookie = false;
  for (const auto& [name, value] : request.headers) {
    t.headerList = curl_slist_append(t.headerList, (name + ": " + value).c_str());
    if (lower(name) == "cookie") hasCookie = true;
  }
  if (!hasCookie && t.configuration.cookieStore) {
    std::string cookies = t.configuration.cookieStore->cookieHeaderForURL(request.url);
    if (!cookies.empty()) t.headerList = curl_slist_append(t.headerList, ("Cookie: " + cookies).c_str());
  }
  // No 100-continue round trip before a body: the cloud answers at once anyway.
  t.headerList = curl_slist_append(t.headerList, "Expect:");
  if (t.task->kind() == HttpTask::Kind::Download && t.resumeOffset > 0) {
    curl_easy_setopt(e, CURLOPT_RANGE, (std::to_string(t.resumeOffset) + "-").c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

  std::string method = request.method;
  for (auto& c : method) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (request.multipart) {
      t.mime = curl_mime_init(e);
      for (const auto& part : request.multipart->parts()) {
        curl_mimepart* p = curl_mime_addpart(t.mime);
        if (part.name) curl_mime_name(p, part.name->c_str());
        if (part.fileName) curl_mime_filename(p, part.fileName->c_str());
        if (part.mimeType) curl_mime_type(p, part.mimeType->c_str());
        if (part.file) {
          curl_mime_filedata(p, part.file->c_str());
          if (part.fileName) curl_mime_filename(p, part.fileName->c_str());
        } else {
          curl_mime_data(p, reinterpret_cast<const char*>(part.data.data()), part.data.size());
        }
        if (!part.headers.empty()) {
          curl_slist* list = nullptr;
          for (const auto& [name, value] : part.headers) list = curl_slist_append(list, (name + ": " + value).c_str());
          curl_mime_headers(p, list, 1);
        }
      }
      curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
      if (request.multipart->maxSendSpeed() > 0) {
        curl_easy_setopt(e, CURLOPT_MAX_SEND_SPEED_LARGE, curl_off_t(request.multipart->maxSendSpeed()));
      }
    } else {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS,
                       request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
    }
  }
  return true;
}

void HttpEngine::loop() {
  while (true) {
    std::deque<std::shared_ptr<HttpTransfer>> starting, cancelling;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      starting.swap(toStart_);
      cancelling.swap(toCancel_);
    }
    for (auto& transfer : starting) {
      if (transfer->cancelRequested) {
        complete(transfer, CURLE_ABORTED_BY_CALLBACK);
        continue;
      }
      if (!configure(transfer)) {
        complete(transfer, transfer->setupFailure);
        continue;
      }
      running_[transfer->easy] = transfer;
      curl_multi_add_handle(multi_, transfer->easy);
    }
    for (auto& transfer : cancelling) {
      auto it = transfer->easy ? running_.find(transfer->easy) : running_.end();
      if (it == running_.end()) continue;  // not started yet (handled above) or already done
      curl_multi_remove_handle(multi_, transfer->easy);
      running_.erase(it);
      complete(transfer, CURLE_ABORTED_BY_CALLBACK);
    }
    int active = 0;
    curl_multi_perform(multi_, &active);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

void HttpEngine::finish(CURL* easy, CURLcode result) {
  auto it = running_.find(easy);
  if (it == running_.end()) return;
  auto transfer = it->second;
  running_.erase(it);
  curl_multi_remove_handle(multi_, easy);
  complete(transfer, result);
}

void HttpEngine::complete(const std::shared_ptr<HttpTransfer>& transfer, CURLcode result) {
  HttpTransfer& t = *transfer;
  if (t.completed) return;
  t.completed = true;
  if (t.file) {
    std::fclose(t.file);
    t.file = nullptr;
  }
  auto task = t.task ? t.task : t.weakTask.lock();
  if (!task) return;
  const HttpRequest& request = task->originalRequest();
  std::string finalURL = request.url;
  if (t.easy) {
    char* effective = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) finalURL = effective;
  }
  std::optional<HttpResponse> response;
  if (t.sawStatus && t.response.statusCode > 0) {
    response = t.response;
    response->url = finalURL;
    if (t.configuration.cookieStore) {
      for (const auto& field : response->headerValues("Set-Cookie")) {
        t.configuration.cookieStore->setCookieFromHeader(field, finalURL);
      }
    }
  }

  bool cancelled = t.cancelRequested || result == CURLE_ABORTED_BY_CALLBACK;
  OptionalError error;
  if (cancelled) {
    error = urlError(kURLErrorCancelled, "cancelled", request.url);
  } else if (t.bodyTooLarge) {
    error = urlError(kURLErrorCannotDecodeContentData, "The reply is too large.", request.url);
  } else if (t.fileFailed) {
    error = urlError(kURLErrorCannotWriteToFile, "The downloaded file could not be written.", request.url);
  } else if (result != CURLE_OK) {
    long verify = 0;
    if (result == CURLE_SSL_CONNECT_ERROR && t.easy &&
        curl_easy_getinfo(t.easy, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK && verify != 0) {
      result = CURLE_PEER_FAILED_VERIFICATION;  // the handshake stopped at our certificate check
    }
    error = errorForResult(result, request.url);
    // A CA setting that names no usable file is the host's to mend: say which and why.
    if ((result == CURLE_SSL_CACERT_BADFILE || result == kInsecureTransportRefused) && t.errorText[0])
      error->userInfo[kLocalizedDescriptionKey] = t.errorText;
  } else if (!response) {
    error = urlError(kURLErrorBadServerResponse, "The server did not answer with HTTP.", request.url);
  } else {
    bool checkType = task->kind() == HttpTask::Kind::Data;  // a downloaded file may be of any type
    if ((t.configuration.validateResponses || task->kind() == HttpTask::Kind::Download) &&
        !isSuccess(response->statusCode)) {
      error = Error(kHttpResponseSerializationErrorDomain, kURLErrorBadServerResponse,
                    {{kLocalizedDescriptionKey, "Request failed: " + HttpResponse::statusPhrase(response->statusCode) +
                                                    " (" + std::to_string(response->statusCode) + ")"},
                     {kErrorFailingURLKey, finalURL},
                     {kErrorStatusCodeKey, response->statusCode}});
    } else if (checkType && t.configuration.validateResponses &&
               !typeAccepted(response->mimeType(), t.configuration.acceptableContentTypes)) {
      error = Error(kHttpResponseSerializationErrorDomain, kURLErrorCannotDecodeContentData,
                    {{kLocalizedDescriptionKey, "Request failed: unacceptable content-type: " + response->mimeType()},
                     {kErrorFailingURLKey, finalURL},
                     {kErrorStatusCodeKey, response->statusCode}});
    }
  }

  DispatchQueue& queue = t.configuration.completionQueue ? *t.configuration.completionQueue : DispatchQueue::main();
  std::function<void(std::optional<Bytes>)> resumeHandler;
  {
    std::lock_guard lock(task->mutex_);
    resumeHandler = t.resumeHandler;
    task->state_ = HttpTask::State::Completed;
    task->response_ = response;
    task->currentURL_ = finalURL;
  }

  if (task->kind() == HttpTask::Kind::Data) {
    std::optional<Bytes> body;
    if (!error) body = std::move(t.body);
    auto completion = t.dataCompletion;
    if (completion) queue.async([completion, task, response, body, error] { completion(task, response, body, error); });
  } else {
    std::optional<std::filesystem::path> file;
    std::optional<Bytes> resumeData;
    std::error_code ec;
    if (!error) {
      std::filesystem::path target = t.destination ? t.destination(*response) : t.partialPath;
      if (!std::filesystem::exists(t.partialPath, ec)) {
        // An empty body never opened the file.
        std::FILE* empty = openPrivateFile(t.partialPath, false);
        if (empty) std::fclose(empty);
      }
      std::filesystem::rename(t.partialPath, target, ec);
      if (ec) {
        std::filesystem::copy_file(t.partialPath, target, std::filesystem::copy_options::overwrite_existing, ec);
        std::filesystem::remove(t.partialPath);
      }
      if (ec) {
        error = urlError(kURLErrorCannotCreateFile, "The downloaded file could not be moved into place.", request.url);
      } else {
        file = target;
      }
    } else {
      bool keep = !(cancelled && !resumeHandler) && (!response || isSuccess(response->statusCode));
      auto size = std::filesystem::exists(t.partialPath, ec) ? std::filesystem::file_size(t.partialPath, ec) : 0;
      if (keep && !ec && size > 0) {
        nlohmann::json data = {
            {"url", request.url},
            {"file", t.partialPath.string()},
            {"validator", response ? resumeValidator(*response) : request.header("If-Range").value_or("")}};
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [n, v] : request.headers) headers.push_back({n, v});
        data["headers"] = headers;
        data["timeout"] = request.timeout;
        data["tls"] = {{"verifyPeer", request.tls.verifyPeer},
                       {"verifyHost", request.tls.verifyHost},
                       {"pinnedPublicKey", request.tls.pinnedPublicKey}};
        if (request.tls.caFile) data["tls"]["caFile"] = *request.tls.caFile;
        resumeData = bytesOf(jsonText(data));
        error->userInfo[kDownloadResumeDataKey] = jsonText(data);
      } else if (!t.partialPath.empty()) {
        std::filesystem::remove(t.partialPath, ec);
      }
    }
    if (auto handler = resumeHandler) queue.async([handler, resumeData] { handler(resumeData); });
    auto completion = t.downloadCompletion;
    if (completion) queue.async([completion, task, response, file, error] { completion(task, response, file, error); });
  }
  t.task.reset();  // the task no longer needs the engine's hold
}

}  // namespace platform
