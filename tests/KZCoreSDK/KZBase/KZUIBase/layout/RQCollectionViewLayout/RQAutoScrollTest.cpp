// The automatic scrolling rule of a drag: when it starts, how fast, where it stops.
#include <gtest/gtest.h>

#include <cmath>

#include "RQAutoScroll.h"

namespace {

using Direction = RQAutoScroll::Direction;

TEST(RQAutoScroll, SpeedGrowsAcrossTheZone) {
  const RQAutoScroll::Zones zones{50, 50, 0, 0};
  const RQAutoScroll::Scroller down{0, 500, 2000, 0, 0};
  struct Case {
    double edge, speed;
  };
  // Downward, by the snapshot's bottom edge: 0 at the inner border (450), 10 at the visible edge and beyond.
  for (auto [bottom, speed] : {Case{450, 0}, Case{475, 5}, Case{500, 10}, Case{540, 10}})
    EXPECT_DOUBLE_EQ(RQAutoScroll::speed(Direction::Down, bottom - 40, bottom, down, zones), speed) << bottom;
  // Upward, by the top edge, at offset 100: 0 at 150, -10 at the visible edge (100) and beyond.
  const RQAutoScroll::Scroller up{100, 500, 2000, 0, 0};
  for (auto [top, speed] : {Case{150, 0}, Case{125, -5}, Case{100, -10}, Case{60, -10}})
    EXPECT_DOUBLE_EQ(RQAutoScroll::speed(Direction::Up, top, top + 40, up, zones), speed) << top;
  EXPECT_EQ(RQAutoScroll::speed(Direction::None, 0, 500, down, zones), 0);

  // Padding moves the zone inward by its size.
  const RQAutoScroll::Zones padded{50, 50, 20, 20};
  EXPECT_DOUBLE_EQ(RQAutoScroll::speed(Direction::Down, 0, 455, down, padded), 5);
  EXPECT_DOUBLE_EQ(RQAutoScroll::speed(Direction::Up, 145, 185, up, padded), -5);
}

TEST(RQAutoScroll, ZonesWithoutDepthScrollAtFullSpeedNeverNaN) {
  const RQAutoScroll::Zones flat{};
  const RQAutoScroll::Scroller s{100, 500, 2000, 0, 0};
  for (double edge : {600.0, 650.0}) {  // on the border and beyond
    double speed = RQAutoScroll::speed(Direction::Down, edge - 40, edge, s, flat);
    EXPECT_EQ(speed, 10);
    EXPECT_FALSE(std::isnan(RQAutoScroll::step(speed, s).offset));
  }
  for (double edge : {100.0, 50.0}) EXPECT_EQ(RQAutoScroll::speed(Direction::Up, edge, edge + 40, s, flat), -10);
}

TEST(RQAutoScroll, StartsOnlyWhereThereIsRoomToScroll) {
  const RQAutoScroll::Zones zones{50, 50, 0, 0};
  struct Case {
    double offset, top, bottom;
    std::optional<Direction> decision;
  };
  // Content 1000 high in a 500 high view, insets top 20 and bottom 30: offsets -20 ... 530.
  const Case cases[] = {
      {0, 200, 240, Direction::None},     // outside both zones: stop
      {0, 420, 460, Direction::Down},     // bottom zone
      {510, 920, 1010, Direction::Down},  // below C - H (500) but above the limit with the bottom inset
      {530, 980, 1030, std::nullopt},     // at the bottom limit: nothing changes
      {100, 130, 170, Direction::Up},     // top zone
      {-20, 0, 40, std::nullopt},         // at the top limit
  };
  for (const auto& c : cases) {
    RQAutoScroll::Scroller s{c.offset, 500, 1000, 20, 30};
    EXPECT_EQ(RQAutoScroll::decide(c.top, c.bottom, s, zones), c.decision) << c.offset << " " << c.top;
  }
}

TEST(RQAutoScroll, StepsStopAtTheLimits) {
  const RQAutoScroll::Scroller s{510, 500, 1000, 20, 30};
  EXPECT_EQ(RQAutoScroll::step(5, s).offset, 515);
  EXPECT_FALSE(RQAutoScroll::step(5, s).clamped);
  auto bottom = RQAutoScroll::step(10, {525, 500, 1000, 20, 30});
  EXPECT_EQ(bottom.offset, 530);  // C - H + B: the start test's limit, so never back up
  EXPECT_TRUE(bottom.clamped);
  auto top = RQAutoScroll::step(-10, {-15, 500, 1000, 20, 30});
  EXPECT_EQ(top.offset, -20);
  EXPECT_TRUE(top.clamped);
}

}  // namespace
