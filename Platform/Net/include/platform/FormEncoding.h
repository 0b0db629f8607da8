#pragma once
// Form and query-string encoding of a parameter dictionary (application/x-www-form-urlencoded).
#include <string>

#include <nlohmann/json.hpp>

#include "platform/PercentEncoding.h"  // percentEscape and percentUnescape, which forms use

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// The text form of a parameter value: text as it is, integers in decimal, other numbers in their
// shortest form, true/false as 1/0, null as "", arrays and objects as compact JSON.
std::string parameterText(const nlohmann::json& value);

// "k1=v1&k2=v2" with keys sorted, both sides escaped. Nested objects become k[sub]=v and arrays
// k[]=v, so the same dictionary always gives the same text.
std::string queryString(const nlohmann::json& parameters);

}  // namespace platform

KZ_API_END
