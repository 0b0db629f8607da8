#pragma once
// Percent escaping of texts for URLs, queries and form bodies: one escaper and one decoder, with
// the differences between their users (which characters stay, how malformed escapes are taken)
// given as arguments.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// RFC 3986's unreserved marks: with letters and digits, what an escaped URI component keeps.
inline constexpr std::string_view kUnreservedMarks = "-._~";

// ASCII letters, digits and the ASCII characters in `keep` stay; every other byte becomes %XX
// (upper-case hex).
std::string percentEscape(std::string_view text, std::string_view keep = kUnreservedMarks);
// The same, written at the end of `out` (no text of its own to allocate).
void appendPercentEscaped(std::string& out, std::string_view text, std::string_view keep = kUnreservedMarks);

// Decodes %XX escapes (either case); with plusAsSpace, "+" becomes a blank (form bodies). A
// malformed escape ("%" not followed by two hex digits) stays as it is.
std::string percentUnescape(std::string_view text, bool plusAsSpace = false);
// The same, but none when an escape is malformed; "+" stays "+".
std::optional<std::string> strictPercentUnescape(std::string_view text);

}  // namespace platform

KZ_API_END
