#pragma once
// Error domains and keys of the cloud request layer, and how an error travels inside a
// notification's user info. The constants' values equal their names.
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/Error.h"

#include "platform/Export.h"

KZ_API_BEGIN

inline constexpr const char* ServerReturnErrorDomain = "ServerReturnErrorDomain";  // reply-envelope codes
inline constexpr const char* ParserJsonErrorDomain = "ParserJsonErrorDomain";      // unreadable reply bodies
inline constexpr const char* KZRequestValueError = "KZRequestValueError";          // bad request values
inline constexpr const char* kNetworkError_Canceled = "kNetworkError_Canceled";
inline constexpr const char* kDownloadFileErrorDomain = "com.zq.error.downloadfile";
inline constexpr const char* KZFDownloadFileErrorDomain =
    kDownloadFileErrorDomain;  // downloads: 5300 "file path is nil"
// The user-info key of a server error's text.
inline constexpr const char* kErrorUserInfo_Message = "kErrorUserInfo_Message";
// Posted for every failed cloud call: {"data": error (KZErrorToJSON), "info": response information}.
inline constexpr const char* kNotification_Exception = "kNotification_Exception";

// An error as a JSON value: {"domain": text, "code": integer, "userInfo": object}.
nlohmann::json KZErrorToJSON(const platform::Error& error);
// The error back from such a value; nothing when the value is not an error.
std::optional<platform::Error> KZErrorFromJSON(const nlohmann::json& value);

KZ_API_END
