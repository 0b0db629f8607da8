#pragma once
// The host application's read-only view of the SDK's configuration. Each read takes a fresh
// copy of the record, so timeDifference grows with the clock between reads.
#include <optional>
#include <string>

#include "platform/Export.h"

KZ_API_BEGIN

class KZConfig {
 public:
  static KZConfig& sharedConfig();

  std::optional<std::string> appId() const;
  std::optional<std::string> appKey() const;
  std::optional<std::string> token() const;
  double timeDifference() const;

 private:
  KZConfig() = default;
};

KZ_API_END
