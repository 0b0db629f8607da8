#include "KZResponseInfo.h"

#include "KZRequestSetup.h"

namespace {
bool isUtf8(const platform::Bytes& bytes) {
  try {
    (void)nlohmann::json(platform::textOf(bytes)).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}
}  // namespace

nlohmann::json KZResponseInfo::toJson() const {
  nlohmann::json j = nlohmann::json::object();
  if (result) {
    j["result"] = isUtf8(*result) ? nlohmann::json(platform::textOf(*result)) : nlohmann::json::binary(*result);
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
