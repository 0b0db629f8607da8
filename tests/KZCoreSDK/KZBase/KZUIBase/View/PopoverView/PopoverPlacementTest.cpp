#include <gtest/gtest.h>

#include "PopoverPlacement.h"

namespace {

using Anchor = PopoverPlacement::Anchor;
const ui::Size kWindow{375, 667};

TEST(PopoverPlacement, OpensOnTheSideWithMoreRoomAndBelowOnATie) {
  // A view in the lower half: above it, 5 points off its top.
  auto lower = PopoverPlacement::anchorForRect({100, 500, 40, 20}, 667);
  EXPECT_FALSE(lower.upward);
  EXPECT_DOUBLE_EQ(lower.point.x, 120);
  EXPECT_DOUBLE_EQ(lower.point.y, 495);
  // In the upper half: below it, 5 points off its bottom.
  auto upper = PopoverPlacement::anchorForRect({100, 40, 40, 20}, 667);
  EXPECT_TRUE(upper.upward);
  EXPECT_DOUBLE_EQ(upper.point.y, 65);
  // Equal room above and below.
  auto middle = PopoverPlacement::anchorForRect({0, 323.5, 10, 20}, 667);
  EXPECT_TRUE(middle.upward);
  EXPECT_DOUBLE_EQ(middle.point.y, 348.5);
  EXPECT_TRUE(PopoverPlacement::anchorForPoint({10, 333.5}, 667).upward);
  EXPECT_FALSE(PopoverPlacement::anchorForPoint({10, 334}, 667).upward);
}

TEST(PopoverPlacement, EntryWidthsCountTheImageScaledToTheRow) {
  struct Case {
    const char* what;
    PopoverPlacement::Entry entry;
    double width;
  } cases[] = {
      {"title only", {std::nullopt, 40}, 30 + 40},
      {"short image", {ui::Size{20, 20}, 40}, 8 + 20 + 30 + 40},
      // 60 high and 40 wide counts 20 points (scaled to 30 high), plus the 8-point gap.
      {"tall image", {ui::Size{40, 60}, 0}, 8 + 20 + 30},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(PopoverPlacement::entryWidth(c.entry), c.width) << c.what;
}

TEST(PopoverPlacement, ContentWidthIsTheWidestEntryRoundedUpAndCapped) {
  EXPECT_DOUBLE_EQ(PopoverPlacement::contentWidth({}, 375), 0);
  EXPECT_DOUBLE_EQ(PopoverPlacement::contentWidth({{std::nullopt, 40.2}, {std::nullopt, 60.1}}, 375), 91);
  // A title wider than the window: the window's width less 16.
  EXPECT_DOUBLE_EQ(PopoverPlacement::contentWidth({{std::nullopt, 1000}}, 375), 359);
  // A window narrower than the margins gives no width, never a negative one.
  EXPECT_DOUBLE_EQ(PopoverPlacement::contentWidth({{std::nullopt, 10}}, 12), 0);
}

TEST(PopoverPlacement, EmptyMenuIsASmallBox) {
  auto f = PopoverPlacement::frameAt({{200, 100}, true}, 0, 0, false, kWindow, 20, 0);
  EXPECT_EQ(f.frame, (ui::Rect{125, 100, 150, 20}));
}

TEST(PopoverPlacement, AnchorIsKeptFromTheSidesAndTheBoxInsideTheWindow) {
  // An anchor 5 points from the left edge moves to 30 (27 with arrow style 1); a box 100 wide
  // centred there would cross x = 8, so it sits 8 points from the edge.
  auto left = PopoverPlacement::frameAt({{5, 100}, true}, 40, 72, true, kWindow, 20, 0);
  EXPECT_DOUBLE_EQ(left.frame.origin.x, 10);  // 30 - 40 / 2
  auto leftArrow = PopoverPlacement::frameAt({{5, 100}, true}, 40, 72, true, kWindow, 20, 1);
  EXPECT_DOUBLE_EQ(leftArrow.frame.origin.x, 8);  // 27 <= 20 + 8
  auto wideLeft = PopoverPlacement::frameAt({{5, 100}, true}, 100, 72, true, kWindow, 20, 0);
  EXPECT_DOUBLE_EQ(wideLeft.frame.origin.x, 8);
  auto right = PopoverPlacement::frameAt({{370, 100}, true}, 100, 72, true, kWindow, 20, 0);
  EXPECT_DOUBLE_EQ(right.frame.maxX(), 375 - 8);
  auto middle = PopoverPlacement::frameAt({{200, 100}, false}, 100, 72, true, kWindow, 20, 0);
  EXPECT_EQ(middle.frame, (ui::Rect{150, 28, 100, 72}));
  EXPECT_FALSE(middle.scrolls);
}

TEST(PopoverPlacement, TallMenusAreCutToTheRoomAndShowTheirEndAboveAnAnchor) {
  auto below = PopoverPlacement::frameAt({{200, 500}, true}, 100, 36 * 10, true, kWindow, 20, 0);
  EXPECT_EQ(below.frame, (ui::Rect{150, 500, 100, 667 - 500 - 8}));
  EXPECT_TRUE(below.scrolls);
  EXPECT_FALSE(below.showsLastRowFirst);
  auto above = PopoverPlacement::frameAt({{200, 200}, false}, 100, 36 * 10, true, kWindow, 20, 0);
  EXPECT_EQ(above.frame, (ui::Rect{150, 20, 100, 180}));
  EXPECT_TRUE(above.showsLastRowFirst);
}

TEST(PopoverPlacement, NoRoomStillGivesOneRowInsideTheWindow) {
  // Anchors at or past the window's edges leave no room on their side.
  for (double y : {667.0, 700.0, 662.0}) {
    auto f = PopoverPlacement::frameAt({{200, y}, true}, 100, 72, true, kWindow, 20, 0);
    EXPECT_DOUBLE_EQ(f.frame.height(), 36) << y;
    EXPECT_LE(f.frame.maxY(), 667) << y;
  }
  for (double y : {20.0, 0.0, -30.0}) {
    auto f = PopoverPlacement::frameAt({{200, y}, false}, 100, 72, true, kWindow, 20, 0);
    EXPECT_DOUBLE_EQ(f.frame.height(), 36) << y;
    EXPECT_GE(f.frame.minY(), 0) << y;
  }
  // A one-row menu that does not fit keeps its own height.
  auto small = PopoverPlacement::frameAt({{200, 667}, true}, 100, 0, false, kWindow, 20, 0);
  EXPECT_DOUBLE_EQ(small.frame.height(), 20);
}

TEST(PopoverPlacement, WindowNarrowerThanBothSideDistancesCentresTheAnchor) {
  auto f = PopoverPlacement::frameAt({{5, 10}, true}, 20, 36, true, {50, 100}, 20, 0);
  // The anchor goes to the middle (25); the box, 20 wide, stands about it.
  EXPECT_DOUBLE_EQ(f.frame.origin.x, 15);
}

}  // namespace
