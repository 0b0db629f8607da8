#pragma once
// A parsed absolute URL (scheme, host, port, path, query), read with libcurl's URL parser.
#include <optional>
#include <string>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

struct URL {
  std::string absolute;  // the text as given
  std::string scheme;    // lower case
  std::string host;      // without port, brackets removed from IPv6 literals
  int port = 0;          // 0 when the URL names none
  std::string path;      // "/" at least
  std::string query;     // without "?"

  // nullopt when the text is not an absolute URL with a scheme and a host.
  static std::optional<URL> parse(const std::string& text);
  // The path extension of the last path component ("" when there is none).
  std::string pathExtension() const;
  bool isHttp() const { return scheme == "http" || scheme == "https"; }
};

}  // namespace platform

KZ_API_END
