/*
 * Joins a Wi-Fi peer, an optional MQTT peer and the cloud registration under one identity.
 * Settings that reach the Wi-Fi side come back through onSettings(), which reports their check
 * code; the MQTT session does not wait for that.
 */
#include "DeviceSim.h"

#include <cjson/cJSON.h>

#include <cstdio>

namespace kzsim {

DeviceSim::DeviceSim(DeviceSimOptions options)
    : options_(std::move(options)),
      wifi_(std::make_unique<WifiDevice>(options_.identity, options_.wifi)),
      registration_(options_.cloud) {
  if (options_.mqtt) mqtt_ = std::make_unique<MqttDevice>(options_.identity.deviceId, *options_.mqtt);
  wifi_->setSettingsHandler([this](const std::string& settings) { onSettings(settings); });
}

DeviceSim::~DeviceSim() { stop(); }

bool DeviceSim::start() {
  if (!wifi_->start()) return false;
  if (mqtt_ && !mqtt_->start()) {
    // Both sides start or neither stays up.
    wifi_->stop();
    return false;
  }
  return true;
}

void DeviceSim::stop() {
  wifi_->stop();
  if (mqtt_) mqtt_->stop();
}

void DeviceSim::onSettings(const std::string& settingsJson) {
  if (!registration_.enabled()) return;
  cJSON* settings = parseJson(settingsJson);
  const cJSON* checkCode = cJSON_GetObjectItemCaseSensitive(settings, "checkCode");
  // A missing or non-string code becomes empty, which report() refuses without sending a request.
  const std::string code = cJSON_IsString(checkCode) ? checkCode->valuestring : "";
  cJSON_Delete(settings);
  if (registration_.report(options_.identity, code)) ++reports_;
}

}  // namespace kzsim
