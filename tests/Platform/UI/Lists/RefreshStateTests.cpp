#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "ui/RefreshState.h"

namespace {

// Seconds since 1970 of a UTC date (the tests pin TZ to UTC).
double at(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return static_cast<double>(timegm(&tm));
}

TEST(RefreshState, LastUpdatedTextByDistanceFromNow) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): set before the test starts a thread that could read it
  setenv("TZ", "UTC", 1);
  tzset();
  double now = at(2024, 6, 15, 18, 30);
  EXPECT_EQ(ui::lastUpdatedText(at(2024, 6, 15, 9, 5), now), "最后更新：今天 09:05");
  EXPECT_EQ(ui::lastUpdatedText(at(2024, 5, 15, 9, 5), now), "最后更新：05-15 09:05");  // same day, other month
  EXPECT_EQ(ui::lastUpdatedText(at(2023, 12, 31, 23, 59), now), "最后更新：2023-12-31 23:59");
  EXPECT_EQ(ui::lastUpdatedText(std::nullopt, now), "最后更新：无记录");
}

}  // namespace
