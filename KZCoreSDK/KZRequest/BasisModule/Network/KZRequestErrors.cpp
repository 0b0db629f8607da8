/*
 * Turns a platform error into a three-key JSON object and back, the reader accepting only the
 * shape the writer gives.
 */
#include "KZRequestErrors.h"

nlohmann::json KZErrorToJSON(const platform::Error& error) {
  return {{"domain", error.domain},
          {"code", error.code},
          {"userInfo", error.userInfo.is_object() ? error.userInfo : nlohmann::json::object()}};
}

std::optional<platform::Error> KZErrorFromJSON(const nlohmann::json& value) {
  // With the three lookups below, a size of 3 admits no extra key: a fourth one gives nullopt.
  if (!value.is_object() || value.size() != 3) return std::nullopt;
  auto domain = value.find("domain");
  auto code = value.find("code");
  auto userInfo = value.find("userInfo");
  if (domain == value.end() || !domain->is_string() || code == value.end() || !code->is_number_integer() ||
      userInfo == value.end() || !userInfo->is_object())
    return std::nullopt;
  return platform::Error(domain->get<std::string>(), code->get<int64_t>(), *userInfo);
}
