#pragma once
// Form and query-string encoding of a parameter dictionary (application/x-www-form-urlencoded).
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// Percent-escapes every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~).
std::string percentEscape(const std::string& text);
// Decodes %XX escapes; with plusAsSpace, "+" becomes a blank (form bodies). Bad escapes stay as they are.
std::string percentUnescape(const std::string& text, bool plusAsSpace = false);

// The text form of a parameter value: text as it is, integers in decimal, other numbers in their
// shortest form, true/false as 1/0, null as "", arrays and objects as compact JSON.
std::string parameterText(const nlohmann::json& value);

// "k1=v1&k2=v2" with keys sorted, both sides escaped. Nested objects become k[sub]=v and arrays
// k[]=v, so the same dictionary always gives the same text.
std::string queryString(const nlohmann::json& parameters);

}  // namespace platform

KZ_API_END
