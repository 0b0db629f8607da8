/*
 * Reports the system version from a setting, 12.0 by default, and orders version strings by their
 * numeric parts.
 */
#include "ui/Device.h"

#include <cstdlib>

#include "platform/Settings.h"

namespace ui {

std::string Device::systemVersion() { return platform::Settings::shared().value("KZ_SYSTEM_VERSION", "12.0"); }

double Device::systemVersionNumber() {
  std::string text = systemVersion();
  // Parsing stops at a second dot, so 12.4.1 gives 12.4.
  return std::strtod(text.c_str(), nullptr);
}

int Device::compareVersions(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      // Compare the two runs of digits as numbers, without converting (runs may be long).
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      size_t si = i, sj = j;
      while (i < a.size() && digit(a[i])) ++i;
      while (j < b.size() && digit(b[j])) ++j;
      // Without leading zeros the longer run is the larger number: for 12.10 and 12.9 the lengths
      // are 2 and 1, so the result is 1.
      size_t li = i - si, lj = j - sj;
      if (li != lj) return li < lj ? -1 : 1;
      int c = a.substr(si, li).compare(b.substr(sj, lj));
      if (c != 0) return c < 0 ? -1 : 1;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  // Equal so far, so the string with something left ranks higher: 12.0 comes after 12.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool Device::systemVersionAtLeast(std::string_view version) { return compareVersions(systemVersion(), version) >= 0; }

}  // namespace ui
