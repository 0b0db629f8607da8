/*
 * Words the time of the last refresh as a Chinese label, in local time and as short as the
 * distance from now allows.
 */
#include "ui/RefreshState.h"

#include <cmath>
#include <ctime>

namespace ui {

namespace {
std::tm localTime(double seconds) {
  // Rounds down, so -0.5 becomes -1 where a plain cast would give 0.
  std::time_t t = static_cast<std::time_t>(std::floor(seconds));
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string formatted(const std::tm& tm, const char* format) {
  char buffer[64];
  size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}
}  // namespace

// Compares calendar days, not elapsed hours: a time ten minutes ago but before midnight shows
// month and day, while one from last year shows the year too.
std::string lastUpdatedText(std::optional<double> time, double now) {
  const std::string prefix = "最后更新：";
  if (!time || !std::isfinite(*time)) return prefix + "无记录";
  std::tm then = localTime(*time);
  std::tm today = localTime(now);
  if (then.tm_year == today.tm_year && then.tm_mon == today.tm_mon && then.tm_mday == today.tm_mday) {
    return prefix + "今天" + formatted(then, " %H:%M");
  }
  if (then.tm_year == today.tm_year) return prefix + formatted(then, "%m-%d %H:%M");
  return prefix + formatted(then, "%Y-%m-%d %H:%M");
}

}  // namespace ui
