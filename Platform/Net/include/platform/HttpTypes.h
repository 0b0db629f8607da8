#pragma once
// Requests, responses, progress and error codes of the HTTP client.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Bytes.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

class MultipartFormData;

// Transport failures use the URL-loading error codes that callers already know (-999 is a cancel).
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
enum URLErrorCode : int64_t {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorBadServerResponse = -1011,
  kURLErrorAppTransportSecurityRequiresSecureConnection = -1022,
  kURLErrorCannotDecodeContentData = -1016,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
  kURLErrorCannotCreateFile = -3000,
  kURLErrorCannotWriteToFile = -3003,
};
// Replies refused by the session's response checks (status or content type).
inline constexpr const char* kHttpResponseSerializationErrorDomain = "platform.http.serialization.response";
// User-info keys of HTTP errors.
inline constexpr const char* kErrorFailingURLKey = "NSErrorFailingURLKey";
inline constexpr const char* kErrorStatusCodeKey = "statusCode";
inline constexpr const char* kDownloadResumeDataKey = "NSURLSessionDownloadTaskResumeData";

// Certificate checks of one request. On by default; a request that turns them off affects
// only its own connections (connections are never shared across different settings).
struct TlsOptions {
  bool verifyPeer = true;             // the chain must lead to a trusted CA
  bool verifyHost = true;             // the certificate must name the host
  std::optional<std::string> caFile;  // none: the session's CA file
  std::string pinnedPublicKey;        // "sha256//<base64>;..." or a PEM/DER path; empty: no pinning
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
  std::shared_ptr<MultipartFormData> multipart;  // replaces body when set
  double timeout = 60.0;                         // seconds
  TlsOptions tls;

  // Replaces any field of the same name (case-insensitive); an empty value removes it.
  void setHeader(const std::string& name, const std::string& value);
  std::optional<std::string> header(const std::string& name) const;
};

struct HttpResponse {
  std::string url;  // the final URL, after redirects
  long statusCode = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order

  std::optional<std::string> header(const std::string& name) const;
  std::vector<std::string> headerValues(const std::string& name) const;
  // Name to value; repeated fields are joined with ", " (Set-Cookie fields too).
  nlohmann::json headerFields() const;
  // The media type of Content-Type, lower case, without parameters ("" when absent).
  std::string mimeType() const;
  // The lower-case phrase for a status code ("not found"); "" for an unknown code.
  static std::string statusPhrase(long statusCode);
};

struct HttpProgress {
  int64_t completed = 0;
  int64_t total = -1;  // -1 when unknown
  double fraction() const { return total > 0 ? double(completed) / double(total) : 0.0; }
};

}  // namespace platform

KZ_API_END
