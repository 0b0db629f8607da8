/*
 * Turns a URL, form parameters and options into one HTTP request, runs it on a session shared by
 * the whole process and reports the outcome through a success or a failure block. isPost flattens
 * JSON parameters and hands them to isPostForm, which settles the TLS options, checks the URL,
 * places the parameters and starts the task. TLS options can also come from a table keyed by host
 * and guarded by a mutex; setHttpsCertificate has to fill it before the requests that rely on it
 * are made.
 */
#include "KZHTTPAPISessionManager.h"

#include <algorithm>
#include <cctype>

#include "KZMultipartFormDataAdapter.h"
#include "platform/AsciiText.h"
#include "platform/FormEncoding.h"
#include "platform/URL.h"

KZHTTPAPISessionManager& KZHTTPAPISessionManager::shareSession() {
  // Never deleted, so requests made while static objects are being destroyed still find a live
  // manager.
  static KZHTTPAPISessionManager* manager = new KZHTTPAPISessionManager();
  return *manager;
}

const std::vector<std::string>& KZHTTPAPISessionManager::acceptableContentTypes() {
  static const std::vector<std::string> types = {"application/json", "text/html", "text/json", "text/plain",
                                                 "text/javascript",  "text/xml",  "image/*",   "image/jpeg"};
  return types;
}

KZHTTPAPISessionManager::KZHTTPAPISessionManager() {
  auto configuration = platform::HttpSession::Configuration::ephemeral();
  configuration.acceptableContentTypes = acceptableContentTypes();
  session_ = platform::HttpSession::make(configuration);
}

bool KZHTTPAPISessionManager::isIPLiteralHost(const std::string& host) {
  // Four groups of one to three digits joined by dots, the whole text (asked for every request:
  // a regular expression here showed in the profile).
  int groups = 0;
  // Length of the current group, reset at each dot; a dot met at 0 means an empty group and fails.
  // "1.2.3" ends with groups at 2 and is refused, and "1.2.3.4.5" fails at its fourth dot.
  size_t digits = 0;
  for (char c : host) {
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else if (c == '.' && digits > 0 && groups < 3) {
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  return groups == 3 && digits > 0;
}

std::string KZHTTPAPISessionManager::trustHost(const std::string& url) {
  // The host as written: the URL parser would normalise a short numeric host such as "1.2.3".
  std::string host = url;
  if (auto scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
  // Cut before the search for '@', so that one in the path is not taken for the end of the user
  // part: "u:p@Host:81/a@b" becomes "u:p@Host:81", then "Host:81", "Host" and finally "host".
  host = host.substr(0, host.find_first_of("/?#&"));
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  // A bracketed host has colons of its own, so it stays whole, with any port after it.
  if (!host.empty() && host.front() != '[') host = host.substr(0, host.find(':'));
  return platform::asciiLowercase(host);
}

platform::TlsOptions KZHTTPAPISessionManager::requestTrust(bool validatesSecureCertificate, const std::string& url) {
  platform::TlsOptions tls;
  bool ip = isIPLiteralHost(trustHost(url));
  tls.verifyPeer = validatesSecureCertificate;
  tls.verifyHost = validatesSecureCertificate && !ip;
  return tls;
}

void KZHTTPAPISessionManager::setHttpsCertificate(bool validatesSecureCertificate, const std::string& url) {
  std::lock_guard lock(trustMutex_);
  // The key has no scheme, port or path, so one entry serves every URL of the host, and a later
  // call replaces it.
  hostTrust_[trustHost(url)] = requestTrust(validatesSecureCertificate, url);
}

std::optional<platform::TlsOptions> KZHTTPAPISessionManager::recordedTrust(const std::string& url) const {
  std::lock_guard lock(trustMutex_);
  auto it = hostTrust_.find(trustHost(url));
  if (it == hostTrust_.end()) return std::nullopt;
  return it->second;
}

KZHTTPFormFields KZHTTPFormFields::fromJson(const nlohmann::json& parameters) {
  KZHTTPFormFields form;
  // Null or any other non-object gives an empty form, which adds no query and no fields.
  if (!parameters.is_object()) return form;
  form.fields.reserve(parameters.size());
  for (auto it = parameters.begin(); it != parameters.end(); ++it)  // sorted by key
    form.fields.emplace_back(it.key(), platform::parameterText(it.value()));
  form.encoded = platform::queryString(parameters);
  return form;
}

std::shared_ptr<platform::HttpTask> KZHTTPAPISessionManager::isPost(bool post, const std::string& url,
                                                                    const nlohmann::json& parameters,
                                                                    const BodyBlock& bodyBlock, ProgressBlock progress,
                                                                    SuccessBlock success, FailureBlock failure,
                                                                    const KZHTTPRequestOptions& options) {
  // The temporary form lives until isPostForm returns, which is long enough because the request
  // takes copies of its texts.
  return isPostForm(post, url, KZHTTPFormFields::fromJson(parameters), bodyBlock, std::move(progress),
                    std::move(success), std::move(failure), options);
}

std::shared_ptr<platform::HttpTask> KZHTTPAPISessionManager::isPostForm(
    bool post, const std::string& url, const KZHTTPFormFields& form, const BodyBlock& bodyBlock, ProgressBlock progress,
    SuccessBlock success, FailureBlock failure, KZHTTPRequestOptions options) {
  platform::HttpRequest request;
  request.url = url;
  request.timeout = options.timeout;
  request.headers = std::move(options.headers);
  // The request's own options win, then the host's recorded ones, then the defaults.
  request.tls = options.tls ? std::move(*options.tls) : recordedTrust(url).value_or(platform::TlsOptions{});
  if (!options.checkedHttpURL) {
    auto parsed = platform::URL::parse(url);
    if (!parsed || !parsed->isHttp()) {
      platform::Error error(platform::kURLErrorDomain, platform::kURLErrorBadURL,
                            {{platform::kLocalizedDescriptionKey, "bad URL"}, {platform::kErrorFailingURLKey, url}});
      // Queued rather than called directly, so a caller on the main thread gets the null task back
      // before its failure block runs.
      platform::DispatchQueue::main().async([failure, error] { failure(nullptr, std::nullopt, error); });
      return nullptr;
    }
  }
  const std::string& query = form.encoded;
  if (!post) {
    request.method = "GET";
    // With "a=1", "/p" becomes "/p?a=1" and "/p?x=2" becomes "/p?x=2&a=1".
    if (!query.empty()) request.url += (url.find('?') == std::string::npos ? "?" : "&") + query;
  } else if (bodyBlock) {
    request.method = "POST";
    auto multipart = std::make_shared<platform::MultipartFormData>();
    for (const auto& [key, text] : form.fields) multipart->appendPartWithFormData(platform::bytesOf(text), key);
    KZMultipartFormDataAdapter adapter(multipart);
    // Runs before the task exists and fills the same multipart object the request carries, after
    // the form fields.
    bodyBlock(adapter);
    request.multipart = multipart;
  } else {
    request.method = "POST";
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = platform::bytesOf(query);
  }
  platform::HttpSession::ProgressHandler onProgress;
  // An empty block is not wrapped, since the wrapper would look set and fail when called.
  if (progress) onProgress = [progress = std::move(progress)](const platform::HttpProgress& p) { progress(p); };
  auto task = session_->dataTask(
      std::move(request), post ? onProgress : nullptr, post ? nullptr : onProgress,
      [success = std::move(success), failure = std::move(failure)](
          const std::shared_ptr<platform::HttpTask>& task, const std::optional<platform::HttpResponse>& response,
          std::optional<platform::Bytes> body, const platform::OptionalError& error) {
        if (error) {
          failure(task, response, *error);
        } else {
          success(task, response, std::move(body));
        }
      });
  task->resume();
  return task;
}
