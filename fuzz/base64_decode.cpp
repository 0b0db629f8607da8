// Base64 text from outside (peers' keys, cipher texts): decoding must never read out of bounds, and
// whatever decodes strictly must encode back to the very same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Base64.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto strict = base64Decode(text)) {
    if (base64Encode(*strict) != text) std::abort();
  }
  if (auto url = base64Decode(text, {Base64Alphabet::UrlSafe, false})) {
    auto again = base64Decode(base64Encode(*url, Base64Alphabet::UrlSafe), {Base64Alphabet::UrlSafe, false});
    if (!again || *again != *url) std::abort();
  }
  if (auto lenient = base64Decode(text, {Base64Alphabet::Standard, true})) {
    if (base64Decode(base64Encode(*lenient)) != lenient) std::abort();
  }
  return 0;
}
