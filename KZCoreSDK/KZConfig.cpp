/*
 * Reads public settings from the private configuration. Each getter takes its own copy, so values
 * from separate calls need not belong to the same moment.
 */
#include "KZConfig.h"

#include "KZConfig_Private.h"

KZConfig& KZConfig::sharedConfig() {
  static KZConfig* config = new KZConfig();
  return *config;
}

std::optional<std::string> KZConfig::appId() const { return KZConfig_Private::sharedConfig().copy()->appId(); }
std::optional<std::string> KZConfig::appKey() const { return KZConfig_Private::sharedConfig().copy()->appKey(); }
std::optional<std::string> KZConfig::token() const { return KZConfig_Private::sharedConfig().copy()->token(); }
double KZConfig::timeDifference() const { return KZConfig_Private::sharedConfig().copy()->timeDifference(); }
