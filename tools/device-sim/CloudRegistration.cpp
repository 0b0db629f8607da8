/*
 * Sends a device's identity, check code and secret to the cloud as one form post and judges the
 * answer. Each call builds its own client and blocks until a reply or a timeout, and no state is
 * kept between calls. A failed report is not repeated here.
 */
#include "CloudRegistration.h"

#include <httplib.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/JsonLimits.h"

namespace kzsim {

bool CloudRegistration::report(const DeviceIdentity& identity, const std::string& checkCode) const {
  if (!enabled() || checkCode.empty()) return false;
  std::string url = options_.baseUrl;
  if (url.back() != '/') url.push_back('/');
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return false;
  // The slash appended above lets a base of just scheme, host and port be split too. A base ending
  // in host:8443/api/ gives the path /api/device/discovered/report.
  const auto pathStart = url.find('/', schemeEnd + 3);
  const std::string origin = url.substr(0, pathStart);
  const std::string path = url.substr(pathStart) + "device/discovered/report";

  httplib::Client client(origin);
  if (!options_.caFile.empty()) client.set_ca_cert_path(options_.caFile.c_str());
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  const httplib::Params params = {{"deviceId", identity.deviceId},
                                  {"productId", identity.productId},
                                  {"mac", identity.mac},
                                  {"checkCode", checkCode},
                                  {"secret", options_.secret}};
  auto result = client.Post(path, params);
  if (!result || result->status != 200) {
    std::fprintf(stderr, "kz-device-sim: report to the cloud failed (%s)\n",
                 result ? std::to_string(result->status).c_str() : httplib::to_string(result.error()).c_str());
    return false;
  }
  auto reply = platform::parseJsonBounded(result->body);
  // HTTP 200 alone is not acceptance: the default of -1 makes an object without a code count as a
  // failure.
  return reply.is_object() && reply.value("code", -1) == 0;
}

}  // namespace kzsim
