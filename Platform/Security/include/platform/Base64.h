#pragma once
// Base64 in the standard alphabet ("+/", "=" padding) and the URL-safe one ("-_", padding optional on
// input, left out on output). Never any line breaks on output.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

enum class Base64Alphabet { Standard, UrlSafe };

struct Base64DecodeOptions {
  Base64Alphabet alphabet = Base64Alphabet::Standard;
  // Skip characters outside the alphabet (white space, line breaks) instead of failing.
  bool ignoreUnknownCharacters = false;
};

std::string base64Encode(const uint8_t* data, size_t length, Base64Alphabet alphabet = Base64Alphabet::Standard);
inline std::string base64Encode(const Bytes& data, Base64Alphabet alphabet = Base64Alphabet::Standard) {
  return base64Encode(data.data(), data.size(), alphabet);
}
inline std::string base64Encode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::Standard) {
  return base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), alphabet);
}

// Strict by default: the standard alphabet needs its "=" padding to a multiple of four characters, and the
// unused bits of the last character must be zero. Anything malformed gives nullopt.
std::optional<Bytes> base64Decode(std::string_view text, Base64DecodeOptions options = {});

}  // namespace platform

KZ_API_END
