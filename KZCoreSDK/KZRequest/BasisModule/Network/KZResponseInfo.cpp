/*
 * Flattens one exchange into a JSON object: an unset optional leaves no key, while responseHeader
 * is always written.
 */
#include "KZResponseInfo.h"

#include "KZRequestSetup.h"
#include "platform/Utf8.h"

nlohmann::json KZResponseInfo::toJson() const {
  nlohmann::json j = nlohmann::json::object();
  if (result) {
    // A JSON string that is not UTF-8 would throw when dumped, so such a body becomes a binary
    // value; an empty body still gives "result".
    j["result"] =
        platform::isValidUtf8(*result) ? nlohmann::json(platform::textOf(*result)) : nlohmann::json::binary(*result);
  }
  if (error) j["error"] = {{"domain", error->domain}, {"code", error->code}, {"userInfo", error->userInfo}};
  j["responseHeader"] = responseHeader;
  if (responseCookie) j["responseCookie"] = *responseCookie;
  if (responseStatusCode) j["responseStatusCode"] = *responseStatusCode;
  if (responseStatusMessage) j["responseStatusMessage"] = *responseStatusMessage;
  if (mimetype) j["mimetype"] = *mimetype;
  if (requestSetupModel && requestSetupModel->identifier) j["requestSetupModel"] = *requestSetupModel->identifier;
  return j;
}
