#pragma once
// The device the kit runs on, as the screens see it: the system version that chooses fonts
// and settings URLs. It is the setting KZ_SYSTEM_VERSION ("12.0" when unset), read afresh at
// each use, so a test or a host can pin it.
#include <string>
#include <string_view>

namespace ui {

class Device {
 public:
  // The system version text, such as "12.0" or "9.3.5".
  static std::string systemVersion();
  // Its leading number ("9.3.5" gives 9.3); 0 when it does not start with one.
  static double systemVersionNumber();
  // Compares two version texts with runs of digits taken as numbers ("9.0" < "10.0",
  // "9" < "9.0"); other characters compare by their code. Negative, zero or positive.
  static int compareVersions(std::string_view a, std::string_view b);
  // Whether the system version is at least the given one, by compareVersions.
  static bool systemVersionAtLeast(std::string_view version);
};

}  // namespace ui
