// Percent- and HTML-unescaping of outside text: no out-of-bounds reads, valid UTF-8 out of the URI
// decoder, escaping what it gives back must decode to the same text, and HTML unescaping never grows a text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KZUTF8.h"
#include "URICode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto plain = URICode::unescapeURIComponent(text)) {
    if (!kzutf8::isValid(*plain)) std::abort();
    if (URICode::unescapeURIComponent(URICode::escapeURIComponent(*plain)) != plain) std::abort();
  }
  std::string html = URICode::unescapeHTML(text);
  if (html.size() > text.size()) std::abort();  // every entity is longer than what it stands for
  if (auto escaped = URICode::escapeHTML(text)) (void)URICode::unescapeHTML(*escaped);
  return 0;
}
