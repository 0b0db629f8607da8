// The refresh controls speak the kit's texts, and the header's last-update line reads the time the
// user defaults keep.
#include <gtest/gtest.h>

#include <ctime>

#include "KZRefreshFooter.h"
#include "KZRefreshHeader.h"
#include "KZRefreshTexts.h"
#include "TempRoot.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace {

using S = ui::RefreshState;
using C = KZRefreshTexts::Component;

// Each row pairs a control and a state with the expected text. An empty optional means the control
// has no text for that state, which is different from an empty string. The lines after the loop
// check that a built header and footer carry the same texts as their titles.
TEST(KZRefreshTexts, EveryControlHasItsTexts) {
  struct Case {
    C component;
    S state;
    std::optional<std::string> text;
  } cases[] = {
      {C::Header, S::Idle, "下拉可以刷新"},
      {C::Header, S::Pulling, "松开立即刷新"},
      {C::Header, S::Refreshing, "正在加载..."},
      {C::Header, S::NoMoreData, std::nullopt},
      {C::AutoFooter, S::Idle, "上拉加载更多"},
      {C::AutoFooter, S::Pulling, std::nullopt},
      {C::AutoFooter, S::Refreshing, "玩命加载中..."},
      {C::AutoFooter, S::NoMoreData, "加载完毕"},
      {C::BackFooter, S::Idle, "上拉加载更多"},
      {C::BackFooter, S::Pulling, "松开立即加载更多"},
      {C::BackFooter, S::Refreshing, "正在加载更多..."},
      {C::BackFooter, S::NoMoreData, "加载完毕"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KZRefreshTexts::text(c.component, c.state), c.text)
        << static_cast<int>(c.component) << " " << static_cast<int>(c.state);
  auto header = KZRefreshHeader::make();
  EXPECT_EQ(header->title(S::Pulling), "松开立即刷新");
  EXPECT_EQ(header->labelLeftInset, 25);
  auto footer = KZRefreshFooter::make();
  EXPECT_EQ(footer->title(S::Pulling), "松开立即加载更多");
}

class LastUpdateTest : public ::testing::Test {
 protected:
  // Seconds since 1970 of a local time.
  static double at(int year, int month, int day, int hour, int minute) {
    // std::tm counts years from 1900 and months from 0, so June 2026 becomes tm_year 126 and
    // tm_mon 5.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // A negative flag lets mktime work out whether daylight saving applies on that date; a fixed 0
    // could shift summer times by an hour.
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
  }
  // Passing no time leaves the defaults as they are, so a value stored by an earlier call would
  // still be read.
  std::string lineFor(std::optional<double> stored) {
    auto header = KZRefreshHeader::make();
    if (stored) platform::UserDefaults::standard().set(header->lastUpdatedTimeKey(), *stored);
    header->updateLastUpdatedTime();
    return header->lastUpdatedTimeLabel()->text().value_or("");
  }
  kztest::TempRoot root;
  platform::ManualClockGuard clock;
};

// 15 May shares its day of the month with today but still gets a date, and 31 December 2025 is
// under six months back yet shows its year, because the calendar year decides.
TEST_F(LastUpdateTest, LineTellsTodayThisYearOrTheFullDate) {
  clock->setNow(at(2026, 6, 15, 18, 30));
  EXPECT_EQ(lineFor(at(2026, 6, 15, 9, 5)), "最后更新：今天 09:05");
  EXPECT_EQ(lineFor(at(2026, 5, 15, 9, 5)), "最后更新：05-15 09:05");
  EXPECT_EQ(lineFor(at(2025, 12, 31, 23, 59)), "最后更新：2025-12-31 23:59");
}

TEST_F(LastUpdateTest, NoStoredTimeAndAHiddenLabel) {
  // Removed first because lineFor(std::nullopt) does not clear the key that a new header reads.
  platform::UserDefaults::standard().remove(KZRefreshHeader::kDefaultLastUpdatedTimeKey);
  EXPECT_EQ(lineFor(std::nullopt), "最后更新：无记录");
  auto header = KZRefreshHeader::make();
  header->lastUpdatedTimeLabel()->setText("kept");
  // With a time stored, a visible label would be rewritten; a hidden one keeps its text.
  header->lastUpdatedTimeLabel()->setHidden(true);
  platform::UserDefaults::standard().set(header->lastUpdatedTimeKey(), clock->now());
  header->updateLastUpdatedTime();
  EXPECT_EQ(header->lastUpdatedTimeLabel()->text(), "kept");
}

}  // namespace
