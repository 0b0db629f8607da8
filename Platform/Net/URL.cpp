#include "platform/URL.h"
#include "platform/AsciiText.h"

#include <curl/curl.h>

#include <memory>

namespace platform {

namespace {

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

std::optional<URL> parseAfresh(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return std::nullopt;
  // Non-supported schemes still parse; a URL without a scheme does not.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  URL url;
  url.absolute = text;
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  auto host = part(handle.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  url.scheme = asciiLowercase(*scheme);
  url.host = *host;
  if (url.host.size() > 2 && url.host.front() == '[' && url.host.back() == ']') {
    url.host = url.host.substr(1, url.host.size() - 2);
  }
  if (auto port = part(handle.get(), CURLUPART_PORT)) url.port = std::atoi(port->c_str());
  url.path = part(handle.get(), CURLUPART_PATH).value_or("/");
  url.query = part(handle.get(), CURLUPART_QUERY).value_or("");
  return url;
}

}  // namespace

// The URL parsed last on this thread is kept: requests go to a few base URLs, and each one is
// looked at by several layers (checks, cookies, the transfer), where libcurl's parser costs
// more than the rest of a request's preparation.
std::optional<URL> URL::parse(const std::string& text) {
  thread_local bool known = false;
  thread_local std::string lastText;
  thread_local std::optional<URL> last;
  if (!known || text != lastText) {
    last = parseAfresh(text);
    lastText = text;
    known = true;
  }
  return last;
}

std::string URL::pathExtension() const {
  auto slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return last.substr(dot + 1);
}

}  // namespace platform
