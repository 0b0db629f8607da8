#pragma once
// The one HTTP session of the cloud request layer: in-memory cookies, raw-byte replies of the
// accepted content types, and the choice between GET, form POST and multipart POST.
//
// Certificate settings travel with each request (requestTrust), never as switches of the shared
// session, so a request that turns validation off cannot weaken another request's handshake.
// setHttpsCertificate records the settings for one host: requests to that host that bring no
// settings of their own use them; other hosts keep full validation.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/HttpSession.h"

class KZMultipartFormData;

struct KZHTTPRequestOptions {
  double timeout = 30;
  // Set by a caller that has already parsed the URL and found it http or https.
  bool checkedHttpURL = false;
  std::vector<std::pair<std::string, std::string>> headers;
  // None: the settings recorded for the URL's host by setHttpsCertificate, else full validation.
  std::optional<platform::TlsOptions> tls;
};

// Request parameters already flat: each key once, in byte order, with the text it is sent as,
// and the same pairs form-encoded ("k=v&k2=v2", both sides escaped).
struct KZHTTPFormFields {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string encoded;
  // From a dictionary: the texts of its values, and its query string.
  static KZHTTPFormFields fromJson(const nlohmann::json& parameters);
};

class KZHTTPAPISessionManager {
 public:
  using BodyBlock = std::function<void(KZMultipartFormData& formData)>;
  using ProgressBlock = std::function<void(const platform::HttpProgress& progress)>;
  // The body is handed over, never copied; the response (none when nothing answered) is the
  // task's own, lent for the call.
  using SuccessBlock =
      std::function<void(const std::shared_ptr<platform::HttpTask>& task,
                         const std::optional<platform::HttpResponse>& response, std::optional<platform::Bytes> body)>;
  using FailureBlock =
      std::function<void(const std::shared_ptr<platform::HttpTask>& task,
                         const std::optional<platform::HttpResponse>& response, const platform::Error& error)>;

  static KZHTTPAPISessionManager& shareSession();
  static const std::vector<std::string>& acceptableContentTypes();

  // The trust settings for one request: the host check is left out for IP literals (a
  // certificate names the cloud, not its address); validatesSecureCertificate off accepts any.
  static platform::TlsOptions requestTrust(bool validatesSecureCertificate, const std::string& url);
  static bool isIPLiteralHost(const std::string& host);
  // The host of a URL as written (no port), as the trust settings match it.
  static std::string trustHost(const std::string& url);

  // Records the trust settings of requestTrust for the URL's host (the host without port); later
  // requests to that host that bring no settings of their own use them.
  void setHttpsCertificate(bool validatesSecureCertificate, const std::string& url);
  // The settings recorded for the URL's host, or none.
  std::optional<platform::TlsOptions> recordedTrust(const std::string& url) const;

  // Starts GET (parameters in the query), form POST or multipart POST (with a body block).
  // None when no request can be built; the failure block then runs on the main queue.
  std::shared_ptr<platform::HttpTask> isPost(bool post, const std::string& url, const nlohmann::json& parameters,
                                             const BodyBlock& bodyBlock, ProgressBlock progress, SuccessBlock success,
                                             FailureBlock failure, const KZHTTPRequestOptions& options);
  // The same with the parameters already flat and encoded, so that nothing is converted twice
  // (the options are taken: their header fields go into the request as they are).
  std::shared_ptr<platform::HttpTask> isPostForm(bool post, const std::string& url, const KZHTTPFormFields& form,
                                                 const BodyBlock& bodyBlock, ProgressBlock progress,
                                                 SuccessBlock success, FailureBlock failure,
                                                 KZHTTPRequestOptions options);

  platform::HttpCookieStore& cookieStore() { return *session_->cookieStore(); }
  const std::shared_ptr<platform::HttpSession>& session() const { return session_; }

 private:
  KZHTTPAPISessionManager();
  std::shared_ptr<platform::HttpSession> session_;
  mutable std::mutex trustMutex_;
  std::map<std::string, platform::TlsOptions> hostTrust_;
};
