#pragma once
// What one HTTP exchange hands back for every reply: the body or the error, and what the
// response said about itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Bytes.h"
#include "platform/Error.h"

class KZRequestSetup;

struct KZResponseInfo {
  std::shared_ptr<KZRequestSetup> requestSetupModel;
  std::optional<platform::Bytes> result;                     // the body, when the exchange succeeded
  std::optional<platform::Error> error;                      // exactly one of result and error is set
  nlohmann::json responseHeader = nlohmann::json::object();  // empty when there was no response
  std::optional<nlohmann::json> responseCookie;              // list of cookies for the request URL
  std::optional<int64_t> responseStatusCode;
  std::optional<std::string> responseStatusMessage;
  std::optional<std::string> mimetype;

  // The dictionary form handed to hooks: "result" as UTF-8 text (or a byte array when it is not
  // text), "error" as {domain, code, userInfo}, "requestSetupModel" as the description's identifier.
  nlohmann::json toJson() const;
};
