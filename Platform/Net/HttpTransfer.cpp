#include "HttpTransfer.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "HttpLoopEngine.h"
#include "platform/AsciiText.h"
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
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or a 100 Continue): only the last one counts.
    t->response.headers.clear();
    t->response.headers.reserve(12);  // room for the usual fields at once
    t->sawStatus = true;
    auto space = line.find(' ');
    t->response.statusCode =
        space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 4)).c_str(), nullptr, 10);
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    auto name = trimmed(line.substr(0, colon), " \t\r\n");
    auto value = trimmed(line.substr(colon + 1), " \t\r\n");
    // A data body of announced length is gathered without regrowing the buffer on the way
    // (the length of a compressed body is only a first guess, and never beyond the cap).
    if (t->task->kind() == HttpTask::Kind::Data && equalsIgnoringAsciiCase(name, "Content-Length")) {
      size_t length = std::strtoull(std::string(value).c_str(), nullptr, 10);
      if (length > 0 && length <= kMaxDataBody) t->body.reserve(length);
    }
    t->response.headers.emplace_back(name, value);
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
  if (t->uploadProgress && ulNow != t->lastUp && ulTotal > 0) {
    t->lastUp = ulNow;
    HttpProgress p{int64_t(ulNow), int64_t(ulTotal)};
    t->report([handler = t->uploadProgress, p] { handler(p); });
  }
  if (t->downloadProgress && dlNow != t->lastDown && (dlNow > 0 || dlTotal > 0)) {
    t->lastDown = dlNow;
    int64_t offset = t->response.statusCode == 206 ? t->resumeOffset : 0;
    HttpProgress p{offset + int64_t(dlNow), dlTotal > 0 ? offset + int64_t(dlTotal) : -1};
    t->report([handler = t->downloadProgress, p] { handler(p); });
  }
  return 0;
}

// Called for each socket libcurl opens, before it connects and so before the TLS library can
// open the CA file. A reused connection was made with the same CA file (libcurl matches it), so
// requests that ride on one need no look at the file.
int onSocketOpen(void* user, curl_socket_t, curlsocktype purpose) {
  auto* t = static_cast<HttpTransfer*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN || t->caFile.empty()) return CURL_SOCKOPT_OK;
  if (auto problem = regularFileProblem(t->caFile)) {
    t->caFileProblem = "CA file unusable: " + *problem;
    return CURL_SOCKOPT_ERROR;
  }
  return CURL_SOCKOPT_OK;
}

std::string resumeValidator(const HttpResponse& response) {
  if (auto etag = response.header("ETag"); etag && !etag->starts_with("W/")) return *etag;
  if (auto modified = response.header("Last-Modified")) return *modified;
  return "";
}

}  // namespace

HttpTransfer::~HttpTransfer() {
  if (file) std::fclose(file);
  if (easy) curl_easy_cleanup(easy);
  if (mime) curl_mime_free(mime);
  if (headerList) curl_slist_free_all(headerList);
}

DispatchQueue& HttpTransfer::completionQueue() const {
  return configuration && configuration->completionQueue ? *configuration->completionQueue : DispatchQueue::main();
}

void HttpTransfer::report(std::function<void()> progress) {
  if (loopEngine) {
    loopEngine->afterCurl(std::move(progress));
  } else {
    completionQueue().async(std::move(progress));
  }
}

SpareHandle HttpTransfer::releaseEasy() {
  SpareHandle spare{easy, std::nullopt};
  easy = nullptr;
  if (!spare.easy) return spare;
  if (plain && !freshRetried) {
    // A reset frees and copies again the strings set on the handle (CA file, proxy, encodings,
    // user agent) and the next plain transfer sets the same ones: skipped for those.
    spare.kept = KeptOptions{caFile, configuration->proxy};
  } else {
    curl_easy_reset(spare.easy);  // nothing of this transfer stays in it
  }
  return spare;
}

long HttpTransfer::timeoutMillis() const {
  const double timeout = task->originalRequest().timeout;
  double seconds = std::isfinite(timeout) ? std::clamp(timeout, 0.001, kMaximumTimeout) : kMaximumTimeout;
  return long(seconds * 1000.0);
}

void HttpTransfer::setTimeout(long milliseconds) {
  timeoutSet = milliseconds;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
  if (task->kind() == HttpTask::Kind::Data) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds);
}

bool HttpTransfer::retryOnFreshConnection(CURLcode result) {
  if (!easy || freshRetried || cancelRequested) return false;
  if (result != CURLE_SEND_ERROR && result != CURLE_RECV_ERROR && result != CURLE_GOT_NOTHING) return false;
  if (sawStatus || !body.empty() || file || fileFailed) return false;
  long connects = -1;
  if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK || connects != 0) return false;
  // The time-out keeps running from the first attempt.
  curl_off_t spent = 0;
  curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &spent);
  const long left = timeoutSet - long(spent / 1000);
  if (left <= 0) return false;
  setTimeout(left);
  freshRetried = true;
  response = HttpResponse{};
  errorText[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  return true;
}

bool HttpTransfer::configure(CURL* e, const KeptOptions* kept) {
  const HttpRequest& request = task->originalRequest();
  auto url = URL::parse(request.url);
  if (!url || !url->isHttp()) return false;
  if (!HttpSession::allowsTransport(*url)) {
    std::snprintf(errorText, sizeof errorText,
                  "plain http to %s refused: use https, or set KZ_ALLOW_INSECURE_HTTP=1 to allow it",
                  url->host.c_str());
    setupFailure = kInsecureTransportRefused;
    return false;
  }
  const HttpSession::Configuration& config = *configuration;
  // Read at each request, so that a host can point the kit at another CA at any time.
  caFile = request.tls.caFile ? *request.tls.caFile : config.caFile;
  if (caFile.empty()) caFile = Settings::shared().value("KZ_CA_FILE", "/etc/ssl/certs/ca-certificates.crt");
  easy = e;
  const std::string method = asciiUppercase(request.method);
  const bool progress = uploadProgress || downloadProgress || task->kind() == HttpTask::Kind::Download;
  plain = task->kind() == HttpTask::Kind::Data && (method == "GET" || method == "POST") && !request.multipart &&
          !progress && request.tls.pinnedPublicKey.empty();
  if (!kept || kept->caFile != caFile || kept->proxy != config.proxy) {
    if (kept) curl_easy_reset(e);
    // The same for every transfer of this session with this CA file.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are ever followed.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // An explicit (possibly empty) proxy keeps the environment's proxy variables out.
    curl_easy_setopt(e, CURLOPT_PROXY, config.proxy.c_str());
    // TLS: explicit CA file, at least TLS 1.2.
    // The TLS library opens the CA file blocking: a FIFO there would hang the engine's thread
    // for good. It is looked at when a connection is opened (onSocketOpen), not for every request.
    if (!caFile.empty()) {
      curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, onSocketOpen);
      curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
    }
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // gzip and deflate only: offered Brotli, a server compresses each small JSON reply at its
    // slowest setting, which costs more than the bytes it saves.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "KZCoreSDK/1.0");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  }
  // This transfer's own: set on every handle, kept or not.
  if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  // A redirect never leaves https for http.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, url->scheme == "https" ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, request.tls.verifyPeer ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, request.tls.verifyHost ? 2L : 0L);
  if (!request.tls.pinnedPublicKey.empty()) {
    curl_easy_setopt(e, CURLOPT_PINNEDPUBLICKEY, request.tls.pinnedPublicKey.c_str());
  }
  const long ms = timeoutMillis();
  setTimeout(ms);
  if (task->kind() != HttpTask::Kind::Data) {
    // A download may take long: it fails when nothing arrives for the time-out.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, ms / 1000));
  }
  // Progress only for someone who listens, and for downloads: libcurl calls the function many
  // times a second otherwise. A cancel never needs it: the engines take the handle out.
  if (progress) {
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  }

  bool hasCookie = false;
  std::string line;
  for (const auto& [name, value] : request.headers) {
    line.assign(name).append(": ").append(value);
    headerList = curl_slist_append(headerList, line.c_str());
    if (equalsIgnoringAsciiCase(name, "cookie")) hasCookie = true;
  }
  if (!hasCookie && config.cookieStore) {
    std::string cookies = config.cookieStore->cookieHeaderForURL(request.url);
    if (!cookies.empty()) headerList = curl_slist_append(headerList, ("Cookie: " + cookies).c_str());
  }
  // No 100-continue round trip before a body: the cloud answers at once anyway.
  headerList = curl_slist_append(headerList, "Expect:");
  if (task->kind() == HttpTask::Kind::Download && resumeOffset > 0) {
    curl_easy_setopt(e, CURLOPT_RANGE, std::to_string(resumeOffset).append("-").c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList);

  if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (request.multipart) {
      mime = curl_mime_init(e);
      for (const auto& part : request.multipart->parts()) {
        curl_mimepart* p = curl_mime_addpart(mime);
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
          for (const auto& [name, value] : part.headers)
            list = curl_slist_append(list, std::string(name).append(": ").append(value).c_str());
          curl_mime_headers(p, list, 1);
        }
      }
      curl_easy_setopt(e, CURLOPT_MIMEPOST, mime);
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

std::optional<HttpTransfer::Outcome> HttpTransfer::conclude(CURLcode result) {
  if (completed) return std::nullopt;
  completed = true;
  if (file) {
    std::fclose(file);
    file = nullptr;
  }
  Outcome out;
  out.task = task ? task : weakTask.lock();
  if (!out.task) return std::nullopt;
  const HttpRequest& request = out.task->originalRequest();
  const bool data = out.task->kind() == HttpTask::Kind::Data;
  std::string finalURL = request.url;
  if (easy) {
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) finalURL = effective;
  }
  // Moved into the task below; the completion is given the task's own (no copy).
  std::optional<HttpResponse> finalResponse;
  if (sawStatus && response.statusCode > 0) {
    finalResponse = std::move(response);
    finalResponse->url = finalURL;
    if (configuration && configuration->cookieStore) {
      for (const auto& field : finalResponse->headerValues("Set-Cookie")) {
        configuration->cookieStore->setCookieFromHeader(field, finalURL);
      }
    }
  }

  if (!caFileProblem.empty()) {
    // The connection was refused before it was made: the CA setting is the host's to mend.
    result = CURLE_SSL_CACERT_BADFILE;
    std::snprintf(errorText, sizeof errorText, "%s", caFileProblem.c_str());
  }
  const bool cancelled = cancelRequested || result == CURLE_ABORTED_BY_CALLBACK;
  const bool validate = configuration && configuration->validateResponses;
  OptionalError& error = out.error;
  if (cancelled) {
    error = urlError(kURLErrorCancelled, "cancelled", request.url);
  } else if (bodyTooLarge) {
    error = urlError(kURLErrorCannotDecodeContentData, "The reply is too large.", request.url);
  } else if (fileFailed) {
    error = urlError(kURLErrorCannotWriteToFile, "The downloaded file could not be written.", request.url);
  } else if (result != CURLE_OK) {
    long verify = 0;
    if (result == CURLE_SSL_CONNECT_ERROR && easy &&
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK && verify != 0) {
      result = CURLE_PEER_FAILED_VERIFICATION;  // the handshake stopped at our certificate check
    }
    error = errorForResult(result, request.url);
    // A CA setting that names no usable file is the host's to mend: say which and why.
    if ((result == CURLE_SSL_CACERT_BADFILE || result == kInsecureTransportRefused) && errorText[0])
      error->userInfo[kLocalizedDescriptionKey] = errorText;
  } else if (!finalResponse) {
    error = urlError(kURLErrorBadServerResponse, "The server did not answer with HTTP.", request.url);
  } else {
    long status = finalResponse->statusCode;
    if ((validate || !data) && !isSuccess(status)) {
      error = Error(kHttpResponseSerializationErrorDomain, kURLErrorBadServerResponse,
                    {{kLocalizedDescriptionKey,
                      "Request failed: " + HttpResponse::statusPhrase(status) + " (" + std::to_string(status) + ")"},
                     {kErrorFailingURLKey, finalURL},
                     {kErrorStatusCodeKey, status}});
    } else if (data && validate && !typeAccepted(finalResponse->mimeType(), configuration->acceptableContentTypes)) {
      // A downloaded file may be of any type.
      error =
          Error(kHttpResponseSerializationErrorDomain, kURLErrorCannotDecodeContentData,
                {{kLocalizedDescriptionKey, "Request failed: unacceptable content-type: " + finalResponse->mimeType()},
                 {kErrorFailingURLKey, finalURL},
                 {kErrorStatusCodeKey, status}});
    }
  }

  {
    std::lock_guard lock(out.task->mutex_);
    out.resumeHandler = resumeHandler;
    out.task->state_ = HttpTask::State::Completed;
    out.task->response_ = std::move(finalResponse);
    out.task->currentURL_ = finalURL;
  }

  if (data) {
    if (!error) out.body = std::move(body);
  } else {
    std::error_code ec;
    if (!error) {
      std::filesystem::path target = destination ? destination(*out.response()) : partialPath;
      if (!std::filesystem::exists(partialPath, ec)) {
        // An empty body never opened the file.
        std::FILE* empty = openPrivateFile(partialPath, false);
        if (empty) std::fclose(empty);
      }
      std::filesystem::rename(partialPath, target, ec);
      if (ec) {
        std::filesystem::copy_file(partialPath, target, std::filesystem::copy_options::overwrite_existing, ec);
        std::filesystem::remove(partialPath);
      }
      if (ec) {
        error = urlError(kURLErrorCannotCreateFile, "The downloaded file could not be moved into place.", request.url);
      } else {
        out.file = target;
      }
    } else {
      bool keep = !(cancelled && !out.resumeHandler) && (!out.response() || isSuccess(out.response()->statusCode));
      auto size = std::filesystem::exists(partialPath, ec) ? std::filesystem::file_size(partialPath, ec) : 0;
      if (keep && !ec && size > 0) {
        nlohmann::json resume = {
            {"url", request.url},
            {"file", partialPath.string()},
            {"validator", out.response() ? resumeValidator(*out.response()) : request.header("If-Range").value_or("")}};
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [n, v] : request.headers) headers.push_back({n, v});
        resume["headers"] = headers;
        resume["timeout"] = request.timeout;
        resume["tls"] = {{"verifyPeer", request.tls.verifyPeer},
                         {"verifyHost", request.tls.verifyHost},
                         {"pinnedPublicKey", request.tls.pinnedPublicKey}};
        if (request.tls.caFile) resume["tls"]["caFile"] = *request.tls.caFile;
        std::string text = jsonText(resume);
        out.resumeData = bytesOf(text);
        error->userInfo[kDownloadResumeDataKey] = std::move(text);
      } else if (!partialPath.empty()) {
        std::filesystem::remove(partialPath, ec);
      }
    }
  }
  task.reset();  // the task no longer needs the engine's hold
  return out;
}

void HttpTransfer::deliver(Outcome out, bool inPlace) {
  if (inPlace) {
    if (out.resumeHandler) out.resumeHandler(out.resumeData);
    if (out.task->kind() == HttpTask::Kind::Data) {
      if (dataCompletion) dataCompletion(out.task, out.response(), std::move(out.body), out.error);
    } else if (downloadCompletion) {
      downloadCompletion(out.task, out.response(), out.file, out.error);
    }
    return;
  }
  DispatchQueue& queue = completionQueue();
  if (auto handler = out.resumeHandler) {
    queue.async([handler, resumeData = std::move(out.resumeData)] { handler(resumeData); });
  }
  if (out.task->kind() == HttpTask::Kind::Data) {
    if (auto completion = dataCompletion) {
      queue.async([completion, out = std::move(out)]() mutable {
        completion(out.task, out.response(), std::move(out.body), out.error);
      });
    }
  } else if (auto completion = downloadCompletion) {
    queue.async([completion, out = std::move(out)] { completion(out.task, out.response(), out.file, out.error); });
  }
}

void HttpTransfer::complete(const std::shared_ptr<HttpTransfer>& transfer, CURLcode result) {
  if (auto out = transfer->conclude(result)) transfer->deliver(std::move(*out), false);
}

}  // namespace platform
