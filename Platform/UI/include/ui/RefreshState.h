#pragma once
// States of the pull-to-refresh header and footers, numbered as the control numbers them, and
// the line that tells when a list was last refreshed.
#include <optional>
#include <string>

namespace ui {

enum class RefreshState {
  Idle = 1,
  Pulling = 2,  // released now, it refreshes
  Refreshing = 3,
  WillRefresh = 4,  // asked to refresh before it was on screen
  NoMoreData = 5,
};

// "最后更新：" followed by "今天 HH:mm" for a time of today, "MM-dd HH:mm" for another day of this
// year, "yyyy-MM-dd HH:mm" otherwise, or "无记录" without a time; in local time.
// Times are seconds since 1970.
std::string lastUpdatedText(std::optional<double> time, double now);

}  // namespace ui
