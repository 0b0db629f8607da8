#pragma once
// An in-memory cookie store: fed from Set-Cookie fields, asked for the cookies of a URL.
// Nothing is ever written to disk.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

struct HttpCookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, without a leading "."
  std::string path = "/";
  std::optional<double> expires;  // wall-clock seconds; none for a session cookie
  bool hostOnly = true;
  bool secure = false;
  bool httpOnly = false;

  // {"name", "value", "domain", "path", "secure", "httpOnly"[, "expires"]}
  nlohmann::json toJson() const;
};

class HttpCookieStore {
 public:
  // Takes one Set-Cookie field value received from the URL. Malformed fields are ignored.
  void setCookieFromHeader(const std::string& headerValue, const std::string& url);
  void setCookie(const HttpCookie& cookie);
  // The live cookies that would be sent to the URL, longest path first.
  std::vector<HttpCookie> cookiesForURL(const std::string& url) const;
  std::vector<HttpCookie> allCookies() const;
  void deleteCookie(const HttpCookie& cookie);
  void removeAll();
  // "a=1; b=2" for a Cookie header, "" when there is nothing to send.
  std::string cookieHeaderForURL(const std::string& url) const;

 private:
  void purgeExpired() const;
  mutable std::mutex mutex_;
  mutable std::vector<HttpCookie> cookies_;
};

}  // namespace platform

KZ_API_END
