#include "KzCommand.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include "KZMQTTSessionErrors.h"
#include "KZRequest.h"
#include "KZRequestErrors.h"
#include "platform/Format.h"
#include "platform/HttpTypes.h"

namespace kz {

platform::Error kzError(ExitCode code, const std::string& message) {
  return platform::Error(kKzErrorDomain, code, {{"msg", message}});
}

int exitCodeFor(const platform::Error& error) {
  const std::string& d = error.domain;
  if (d == kKzErrorDomain) return error.code > 0 && error.code < 256 ? int(error.code) : kExitFailure;
  if (d == platform::kURLErrorDomain) {
    switch (error.code) {
      case platform::kURLErrorSecureConnectionFailed:
      case platform::kURLErrorServerCertificateUntrusted: return kExitTrust;
      case platform::kURLErrorBadURL:
      case platform::kURLErrorUnsupportedURL: return kExitSettings;
      case platform::kURLErrorBadServerResponse:
      case platform::kURLErrorCannotDecodeContentData: return kExitCloudRefused;
      default: return kExitNetwork;
    }
  }
  if (d == ServerReturnErrorDomain || d == ParserJsonErrorDomain ||
      d == platform::kHttpResponseSerializationErrorDomain)
    return kExitCloudRefused;
  if (d == KZRequestValueError) return kExitSettings;
  if (d == "kKZError_MQTTManagerError") {
    // The link's own refusals: not logged in, no broker certificate, no user name, no port.
    if (error.code >= -4 && error.code <= -1) return kExitSettings;
    if (error.code == -5) return kExitNetwork;  // the network is reported unreachable
    return kExitBroker;
  }
  if (d == "kKZError_KZMQTTManagerError" || d == KZMQTTSessionErrorDomain) {
    // A broker that fails the pin is a trust failure like an untrusted cloud certificate.
    auto cause = error.userInfo.is_object() ? error.userInfo.find("cause") : error.userInfo.end();
    if (cause != error.userInfo.end() && cause->is_object() && cause->value("domain", "") == KZMQTTSessionErrorDomain &&
        (cause->value("code", 0) == KZMQTTErrorServerNotTrusted ||
         cause->value("code", 0) == KZMQTTErrorTLSSettingsRefused))
      return kExitTrust;
    return kExitBroker;
  }
  if (d == "deviceControlMessageTimeout") return kExitDeviceSilent;
  return kExitFailure;
}

FILE* resultStream() {
  static FILE* stream = [] {
    std::fflush(stdout);
    // Close-on-exec: the peers kz starts must not hold the caller's output open.
    int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    return f ? f : stderr;
  }();
  return stream;
}

void printResult(const nlohmann::json& value) {
  std::fprintf(resultStream(), "%s\n", platform::jsonText(value).c_str());
  std::fflush(resultStream());
}

int printError(const platform::Error& error) {
  nlohmann::json out = {{"domain", error.domain}, {"code", error.code}, {"message", error.description()}};
  if (error.userInfo.is_object() && error.userInfo.contains("cause")) out["cause"] = error.userInfo["cause"];
  const int code = exitCodeFor(error);
  out["exit"] = code;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", platform::jsonText(out).c_str());
  return code;
}

std::optional<platform::Error> broadcastProblem(const std::string& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.c_str(), &parsed) == 1) return std::nullopt;
  return kzError(kExitNetwork, "nothing can be sent to \"" + address + "\": not an IPv4 address (see KZ_BROADCAST)");
}

int usageError(const std::string& message) { return printError(kzError(kExitUsage, message + " (see kz help)")); }

void finishPendingWork() {
  // Reports to the cloud and reply-cache writes run after their callers were answered; exiting
  // at once would lose them. Bounded: a cloud that does not answer does not keep kz alive.
  if (!KZRequest::waitForPendingWork(5)) std::fputs("kz: pending cloud work did not finish in 5 s\n", stderr);
}

}  // namespace kz
