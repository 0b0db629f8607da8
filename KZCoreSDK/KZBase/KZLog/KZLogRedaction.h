#pragma once
// What the log never shows: tokens, keys, signatures, passwords, check codes and secrets. The
// request layer and the device layer mask values under these names before a line is written.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace KZLogRedaction {

inline constexpr const char* kMask = "***";

// Whether a parameter or key of this name carries a secret (the case of the name is ignored).
bool isSecretName(std::string_view name);
// The value with every member of a secret name masked, at any depth.
nlohmann::json redacted(nlohmann::json value);
// "a=1&checkCode=766810&b=2" (a URL, a query or form pairs) with the values of secret names masked.
std::string redactedPairs(const std::string& pairs);

}  // namespace KZLogRedaction
