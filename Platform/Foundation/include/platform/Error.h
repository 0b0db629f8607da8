#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// The user-info key under which an error's readable text stands.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

struct Error {
  std::string domain;
  int64_t code = 0;
  nlohmann::json userInfo = nlohmann::json::object();

  Error() = default;
  Error(std::string domain, int64_t code, nlohmann::json userInfo = nlohmann::json::object())
      : domain(std::move(domain)), code(code), userInfo(std::move(userInfo)) {}

  // The localized description if present, else "msg", "errmsg", else "<domain> error <code>".
  std::string description() const;
  bool operator==(const Error& other) const = default;
};

using OptionalError = std::optional<Error>;

}  // namespace platform

KZ_API_END
