/*
 * Keeps cookies in memory, filling the jar from Set-Cookie header values and picking those that
 * fit a request URL. A header is split at semicolons, its attributes are applied over defaults
 * taken from the URL, and setCookie stores the result or treats it as a deletion. Reading purges
 * expired entries first, then filters by domain, path and scheme. The mutex guards the list, and
 * readers get copies.
 */
#include "platform/HttpCookieStore.h"

#include <algorithm>
#include <ctime>

#include "platform/AsciiText.h"
#include "platform/Clock.h"
#include "platform/URL.h"

namespace platform {

namespace {

std::string trimmedText(std::string_view text) { return std::string(trimmed(text)); }

// Reads the usual cookie date forms ("Wed, 21 Oct 2015 07:28:00 GMT", also with dashes).
std::optional<double> parseCookieDate(const std::string& text) {
  std::string s = text;
  // With dashes turned into spaces, "21-Oct-2015" fits the same formats as "21 Oct 2015".
  std::replace(s.begin(), s.end(), '-', ' ');
  struct tm tm {};
  for (const char* format : {"%a, %d %b %Y %H:%M:%S", "%a %d %b %Y %H:%M:%S", "%d %b %Y %H:%M:%S"}) {
    // A failed attempt may leave some fields set, so each format starts from a cleared struct.
    tm = {};
    if (strptime(s.c_str(), format, &tm)) {
      if (tm.tm_year < 70) tm.tm_year += 100;
      // The formats end at the seconds, so a zone after them is not read and the time is taken as
      // UTC.
      return double(timegm(&tm));
    }
  }
  return std::nullopt;
}

bool domainMatches(const HttpCookie& cookie, const std::string& host) {
  if (cookie.hostOnly) return host == cookie.domain;
  if (host == cookie.domain) return true;
  return host.size() > cookie.domain.size() && host.ends_with("." + cookie.domain);
}

bool pathMatches(const std::string& cookiePath, const std::string& path) {
  if (path == cookiePath) return true;
  if (!path.starts_with(cookiePath)) return false;
  // The path is longer than the cookie's here, so the index is in range. "/foo" covers "/foo/bar"
  // but not "/foobar".
  return cookiePath.ends_with("/") || path[cookiePath.size()] == '/';
}

}  // namespace

nlohmann::json HttpCookie::toJson() const {
  nlohmann::json j = {{"name", name}, {"value", value},   {"domain", domain},
                      {"path", path}, {"secure", secure}, {"httpOnly", httpOnly}};
  if (expires) j["expires"] = *expires;
  return j;
}

void HttpCookieStore::setCookieFromHeader(const std::string& headerValue, const std::string& urlText) {
  auto url = URL::parse(urlText);
  if (!url) return;
  std::vector<std::string> fields;
  size_t start = 0;
  // The <= lets an empty header or a trailing semicolon yield an empty field, so fields[0] exists
  // in every case.
  while (start <= headerValue.size()) {
    size_t semi = headerValue.find(';', start);
    fields.push_back(headerValue.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  auto eq = fields[0].find('=');
  if (eq == std::string::npos) return;
  HttpCookie cookie;
  cookie.name = trimmedText(fields[0].substr(0, eq));
  cookie.value = trimmedText(fields[0].substr(eq + 1));
  if (cookie.name.empty()) return;
  cookie.domain = asciiLowercase(url->host);
  // Default path: the request path up to its last "/".
  auto slash = url->path.rfind('/');
  // A request for "/a/b" gives "/a", and one for "/a" gives "/".
  cookie.path = slash == 0 || slash == std::string::npos ? "/" : url->path.substr(0, slash);
  std::optional<double> maxAge;
  for (size_t i = 1; i < fields.size(); ++i) {
    auto attr = fields[i];
    auto aeq = attr.find('=');
    std::string name = asciiLowercase(trimmedText(attr.substr(0, aeq)));
    std::string value = aeq == std::string::npos ? "" : trimmedText(attr.substr(aeq + 1));
    if (name == "domain" && !value.empty()) {
      std::string domain = asciiLowercase(value);
      // ".example.com" and "example.com" are stored alike, as domainMatches adds the dot itself.
      if (domain.front() == '.') domain.erase(0, 1);
      std::string host = asciiLowercase(url->host);
      // A server may only set cookies for its own domain or a parent of it.
      if (host != domain && !host.ends_with("." + domain)) return;
      cookie.domain = domain;
      cookie.hostOnly = false;
    } else if (name == "path" && !value.empty() && value.front() == '/') {
      cookie.path = value;
    } else if (name == "expires") {
      // An unreadable date leaves the expiry as it was instead of rejecting the cookie.
      if (auto date = parseCookieDate(value)) cookie.expires = date;
    } else if (name == "max-age") {
      char* end = nullptr;
      long long seconds = std::strtoll(value.c_str(), &end, 10);
      // The whole value must be a number: "3600" counts, "1h" is ignored.
      if (end && *end == '\0' && !value.empty()) maxAge = double(seconds);
    } else if (name == "secure") {
      cookie.secure = true;
    } else if (name == "httponly") {
      cookie.httpOnly = true;
    }
  }
  // Applied after the loop so that Max-Age wins over Expires in whichever order they came. Zero or
  // a negative value gives an expiry that setCookie treats as a deletion.
  if (maxAge) cookie.expires = Clock::current().now() + *maxAge;
  setCookie(cookie);
}

void HttpCookieStore::setCookie(const HttpCookie& cookie) {
  std::lock_guard lock(mutex_);
  // Name, domain and path together identify a cookie. The old one goes before the expiry check, so
  // an expired cookie removes its predecessor without being stored.
  std::erase_if(cookies_, [&](const HttpCookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  if (cookie.expires && *cookie.expires <= Clock::current().now()) return;  // a deletion
  cookies_.push_back(cookie);
}

// The caller must hold mutex_, since this changes the list without locking.
void HttpCookieStore::purgeExpired() const {
  double now = Clock::current().now();
  std::erase_if(cookies_, [&](const HttpCookie& c) { return c.expires && *c.expires <= now; });
}

std::vector<HttpCookie> HttpCookieStore::cookiesForURL(const std::string& urlText) const {
  {
    // Asked for every request: an empty jar answers without parsing the URL.
    std::lock_guard lock(mutex_);
    if (cookies_.empty()) return {};
  }
  auto url = URL::parse(urlText);
  if (!url) return {};
  std::string host = asciiLowercase(url->host);
  // The lock was released while the URL was parsed, so the list may have changed and is read
  // afresh.
  std::lock_guard lock(mutex_);
  purgeExpired();
  std::vector<HttpCookie> out;
  for (const auto& c : cookies_) {
    if (!domainMatches(c, host) || !pathMatches(c.path, url->path)) continue;
    if (c.secure && url->scheme != "https") continue;
    out.push_back(c);
  }
  // Longer paths come first; the stable sort keeps stored order among equal lengths.
  std::stable_sort(out.begin(), out.end(),
                   [](const HttpCookie& a, const HttpCookie& b) { return a.path.size() > b.path.size(); });
  return out;
}

std::vector<HttpCookie> HttpCookieStore::allCookies() const {
  std::lock_guard lock(mutex_);
  purgeExpired();
  return cookies_;
}

// Only the identifying three fields are compared; the argument's value and flags play no part.
void HttpCookieStore::deleteCookie(const HttpCookie& cookie) {
  std::lock_guard lock(mutex_);
  std::erase_if(cookies_, [&](const HttpCookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
}

void HttpCookieStore::removeAll() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

// Takes no lock of its own, as cookiesForURL locks and returns copies. The result is empty when
// nothing matches.
std::string HttpCookieStore::cookieHeaderForURL(const std::string& url) const {
  std::string header;
  for (const auto& c : cookiesForURL(url)) {
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  return header;
}

}  // namespace platform
