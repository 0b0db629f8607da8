/*
 * Keeps the header fields of HTTP requests and responses and derives values and texts from them.
 * Headers are an ordered list of name and value pairs rather than a map, so a name can occur more
 * than once, and each lookup compares names without regard to ASCII letter case. The single-value
 * getters and the MIME type go through one shared search that stops at the first match. Repeated
 * names are covered by two other methods, one returning the values separately and one joining them
 * into a JSON object. The status texts depend on the code number alone.
 */
#include "platform/HttpTypes.h"

#include <algorithm>
#include <map>

#include "platform/AsciiText.h"

namespace platform {

namespace {
// The value of the first field of that name (any letter case), where it stands; none when absent.
const std::string* fieldValue(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view name) {
  // The result points into the caller's vector, so it holds only until that vector is changed or
  // destroyed; the public getters therefore hand out copies.
  for (const auto& [n, v] : fields) {
    if (equalsIgnoringAsciiCase(n, name)) return &v;
  }
  return nullptr;
}
}  // namespace

void HttpRequest::setHeader(const std::string& name, const std::string& value) {
  // Every field of that name goes, not just the first, so at most one remains afterwards. With
  // "Accept: a" and "accept: b" present, setting "ACCEPT" to "c" leaves the single field "ACCEPT:
  // c", now at the end of the list.
  std::erase_if(headers, [&](const auto& h) { return equalsIgnoringAsciiCase(h.first, name); });
  // An empty value thus removes the header instead of sending it blank.
  if (!value.empty()) headers.emplace_back(name, value);
}

std::optional<std::string> HttpRequest::header(const std::string& name) const {
  // A field that is present with an empty value gives an empty string; only an absent one gives
  // nullopt.
  if (const std::string* value = fieldValue(headers, name)) return *value;
  return std::nullopt;
}

std::optional<std::string> HttpResponse::header(const std::string& name) const {
  if (const std::string* value = fieldValue(headers, name)) return *value;
  return std::nullopt;
}

// Values come in list order, and the result is empty when the name is absent. Use this for fields
// such as Set-Cookie, whose values may contain commas themselves and can't be told apart once
// joined.
std::vector<std::string> HttpResponse::headerValues(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : headers) {
    if (equalsIgnoringAsciiCase(n, name)) values.push_back(v);
  }
  return values;
}

nlohmann::json HttpResponse::headerFields() const {
  nlohmann::json fields = nlohmann::json::object();
  // The underlying map is searched directly because the JSON object's own key lookup is
  // case-sensitive.
  auto& object = fields.get_ref<nlohmann::json::object_t&>();
  for (const auto& header : headers) {
    // The first spelling of a name is kept; the values of a repeated name are joined.
    auto same = std::find_if(object.begin(), object.end(), [&header](const auto& field) {
      return equalsIgnoringAsciiCase(field.first, header.first);
    });
    // "Vary: Accept" followed by "vary: Origin" gives one entry, "Vary" with "Accept, Origin".
    // Taking the value as a string can't throw, since only strings are put into this object.
    if (same != object.end())
      same->second.get_ref<std::string&>().append(", ").append(header.second);
    else
      object.emplace(header.first, header.second);
  }
  return fields;
}

std::string HttpResponse::mimeType() const {
  const std::string* field = fieldValue(headers, "Content-Type");  // read in place, not copied
  if (!field) return "";
  const std::string_view type = *field;
  // Parameters after the first semicolon are dropped: "Text/HTML ; charset=utf-8" gives
  // "text/html". Without a semicolon, find returns npos and substr keeps the whole value.
  return asciiLowercase(trimmed(type.substr(0, type.find(';')), " \t"));
}

std::string HttpResponse::statusPhrase(long statusCode) {
  // Built once, on the first call, and only read afterwards, so concurrent callers can share it.
  static const std::map<long, std::string> phrases = {{100, "continue"},
                                                      {101, "switching protocols"},
                                                      {200, "no error"},
                                                      {201, "created"},
                                                      {202, "accepted"},
                                                      {203, "non-authoritative information"},
                                                      {204, "no content"},
                                                      {205, "reset content"},
                                                      {206, "partial content"},
                                                      {300, "multiple choices"},
                                                      {301, "moved permanently"},
                                                      {302, "found"},
                                                      {303, "see other"},
                                                      {304, "not modified"},
                                                      {305, "use proxy"},
                                                      {307, "temporarily redirected"},
                                                      {308, "permanent redirect"},
                                                      {400, "bad request"},
                                                      {401, "unauthorized"},
                                                      {402, "payment required"},
                                                      {403, "forbidden"},
                                                      {404, "not found"},
                                                      {405, "method not allowed"},
                                                      {406, "unacceptable"},
                                                      {407, "proxy authentication required"},
                                                      {408, "request timed out"},
                                                      {409, "conflict"},
                                                      {410, "no longer exists"},
                                                      {411, "length required"},
                                                      {412, "precondition failed"},
                                                      {413, "request too large"},
                                                      {414, "requested URL too long"},
                                                      {415, "unsupported media type"},
                                                      {416, "requested range not satisfiable"},
                                                      {417, "expectation failed"},
                                                      {429, "too many requests"},
                                                      {500, "internal server error"},
                                                      {501, "unimplemented"},
                                                      {502, "bad gateway"},
                                                      {503, "service unavailable"},
                                                      {504, "gateway timed out"},
                                                      {505, "unsupported version"}};
  auto it = phrases.find(statusCode);
  if (it != phrases.end()) return it->second;
  // Codes missing from the table fall back to their class: 299 gives "success", 418 "client
  // error", 599 "server error". Unlisted 1xx and 3xx codes, such as 306, and numbers outside these
  // ranges give an empty string.
  if (statusCode >= 200 && statusCode < 300) return "success";
  if (statusCode >= 400 && statusCode < 500) return "client error";
  if (statusCode >= 500 && statusCode < 600) return "server error";
  return "";
}

}  // namespace platform
