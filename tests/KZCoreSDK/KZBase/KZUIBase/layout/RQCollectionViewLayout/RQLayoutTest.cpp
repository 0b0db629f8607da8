// The layout calculator on its own: the worked cases of both directions, the inset share, line
// breaks and the two centring modes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "RQLayout.h"

namespace {

using Kind = RQLayoutElement::Kind;

// Content described by tables: item sizes per section and, when given, the optional answers.
class Content : public RQLayoutDelegate {
 public:
  std::vector<std::vector<ui::Size>> items;  // one list of item sizes per section
  std::optional<int64_t> sections;           // else items.size()
  std::map<int64_t, double> sides, indents;
  std::map<int64_t, ui::Size> headers, footers;
  bool answersCounts = true;

  bool answers(Op op) const override {
    switch (op) {
      case Op::NumberOfItems: return answersCounts;
      case Op::AbsoluteSide: return !sides.empty();
      case Op::FirstLineIndentation: return !indents.empty();
      case Op::HeaderSize: return !headers.empty();
      case Op::FooterSize: return !footers.empty();
      default: return true;
    }
  }
  int64_t layoutNumberOfSection(RQLayout&) override { return sections.value_or(int64_t(items.size())); }
  int64_t numberOfItemsForSection(RQLayout&, int64_t s) override {
    return s < int64_t(items.size()) ? int64_t(items[size_t(s)].size()) : 0;
  }
  ui::Size sizeForCellAtIndexPath(RQLayout&, const ui::IndexPath& ip) override {
    return items[size_t(ip.section)][size_t(ip.item)];
  }
  double absoluteSideForSection(RQLayout&, int64_t s) override { return sides[s]; }
  double firstLinendentation(RQLayout&, int64_t s) override { return indents[s]; }
  ui::Size sizeForHeaderForSection(RQLayout&, int64_t s) override { return headers[s]; }
  ui::Size sizeForFooterForSection(RQLayout&, int64_t s) override { return footers[s]; }
};

std::vector<ui::Rect> frames(const std::optional<std::vector<RQLayoutElement>>& elements) {
  std::vector<ui::Rect> out;
  if (elements)
    for (const auto& e : *elements) out.push_back(e.frame);
  return out;
}

class RQLayoutTest : public ::testing::Test {
 protected:
  RQLayoutTest() { layout.setDelegate(content); }
  // Rows (items to the right), in a container of the given size.
  void rows(double width, double height) {
    layout.setLayoutDirection(1);
    layout.setContainerSize({width, height});
  }
  void columns(double width, double height) {
    layout.setLayoutDirection(0);
    layout.setContainerSize({width, height});
  }

  std::shared_ptr<Content> content = std::make_shared<Content>();
  RQLayout layout;
};

TEST_F(RQLayoutTest, RowsShareTheContainerHeightBetweenSections) {
  rows(300, 100);
  content->items = {{{10, 10}}, {{10, 10}}};
  auto result = layout.calculateAttributes();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (std::vector<RQLayoutElement>{{Kind::Cell, {0, 0}, {0, 0, 50, 50}},
                                                   {Kind::Cell, {1, 0}, {0, 50, 50, 50}}}));
  EXPECT_EQ(layout.contentWidth(), 50);
  EXPECT_EQ(layout.contentHeight(), 100);

  layout.setLineSpacing(10);  // counted between sections for the side, but not placed between them
  EXPECT_EQ(frames(layout.calculateAttributes()), (std::vector<ui::Rect>{{0, 0, 45, 45}, {0, 45, 45, 45}}));
  EXPECT_EQ(layout.contentHeight(), 90);
}

TEST_F(RQLayoutTest, ItemSizesFollowTheSideUnlessAbsolute) {
  rows(300, 50);
  content->items = {{{20, 10}, {0, 30}, {20, 40}, {0, 0}}};
  layout.setItemSpace(5);
  // Scaled: aspect kept at the side 50; a size with a zero side is a square of the side.
  EXPECT_EQ(frames(layout.calculateAttributes()),
            (std::vector<ui::Rect>{{0, 0, 100, 50}, {105, 0, 50, 50}, {160, 0, 25, 50}, {190, 0, 50, 50}}));
  EXPECT_EQ(layout.contentWidth(), 240);  // the trailing item space is taken off
  EXPECT_EQ(layout.xOffset(), 245);

  // Absolute: sizes as answered; a zero size takes the side the previous item left (40).
  layout.setAbsoluteSize(true);
  EXPECT_EQ(frames(layout.calculateAttributes()),
            (std::vector<ui::Rect>{{0, 0, 20, 10}, {25, 0, 10, 10}, {40, 0, 20, 40}, {65, 0, 40, 40}}));
}

TEST_F(RQLayoutTest, HeadersFootersAndIndentationTakeTheSectionSide) {
  columns(100, 500);
  content->items = {{{10, 20}}, {{10, 10}}};
  content->headers = {{0, {50, 25}}, {1, {0, 10}}};  // section 1: a zero width, so no header
  content->footers = {{1, {100, 10}}};
  content->indents = {{0, 7}, {1, 3}};
  layout.setItemSpace(2);
  layout.setSectionSpacing(4);
  layout.setSectionInset({1, 0, 0, 0});
  auto result = layout.calculateAttributes();
  ASSERT_TRUE(result);
  // Side (100 - 0) / 2 = 50; columns flow along y.
  EXPECT_EQ(*result, (std::vector<RQLayoutElement>{{Kind::Header, {0, 0}, {0, 1, 50, 25}},
                                                   {Kind::Cell, {0, 0}, {0, 35, 50, 100}},
                                                   {Kind::Cell, {1, 0}, {54, 4, 50, 50}},
                                                   {Kind::Footer, {1, 0}, {54, 56, 50, 5}}}));
  EXPECT_EQ(layout.contentHeight(), 135);
  EXPECT_EQ(layout.contentWidth(), 104);
}

TEST_F(RQLayoutTest, AbsoluteSidesShareTheSpareRoomBetweenTheInsets) {
  columns(300, 100);
  content->items = {{{10, 10}}, {{10, 10}}};
  content->sides = {{0, 100}, {1, 100}};
  struct Case {
    double left, right;
    double newLeft, newRight;
  };
  for (const Case& c : {Case{0, 0, 50, 50}, Case{10, 30, 25, 75},
                        // Mended: only the trailing inset set gives it all the room (no share of 1/right),
                        // negative insets clamp the share, and a share that is no number keeps the insets.
                        Case{0, 20, 0, 100}, Case{-10, 30, 0, 100}, Case{30, -10, 100, 0}, Case{10, -10, 10, -10}}) {
    layout.setSectionInset({0, c.left, 0, c.right});
    for (int run = 0; run < 2; ++run) {  // the rewritten insets give the same share again
      auto result = layout.calculateAttributes();
      SCOPED_TRACE(testing::Message() << c.left << "/" << c.right << " run " << run);
      EXPECT_EQ(layout.sectionInset(), (ui::EdgeInsets{0, c.newLeft, 0, c.newRight}));
      ASSERT_EQ(frames(result).size(), 2u);
      EXPECT_EQ(frames(result)[0], (ui::Rect{c.newLeft, 0, 100, 100}));
    }
  }
  // Sections wider than the container leave no room to share: the last good insets stay.
  layout.setSectionInset({0, 10, 0, 30});
  layout.calculateAttributes();
  content->sides = {{0, 200}, {1, 200}};
  auto result = layout.calculateAttributes();
  EXPECT_EQ(layout.sectionInset(), (ui::EdgeInsets{0, 25, 0, 75}));
  EXPECT_EQ(frames(result)[1], (ui::Rect{225, 0, 200, 200}));
  content->sides = {{0, 100}, {1, 100}};
  layout.calculateAttributes();
  EXPECT_EQ(layout.sectionInset(), (ui::EdgeInsets{0, 25, 0, 75}));
}

TEST_F(RQLayoutTest, LineBreakWrapsAtTheContainersEdge) {
  rows(100, 300);
  layout.setLineBreak(true);
  layout.setAbsoluteSize(true);
  layout.setLineSpacing(5);
  content->items = {{{40, 20}, {40, 30}, {40, 20}, {20, 10}, {40, 10}}};
  auto result = frames(layout.calculateAttributes());
  // 40 + 40 = 80 fits; the third would end at 120 and starts a line below the tallest so far (30);
  // the fourth ends exactly at 100 and stays.
  EXPECT_EQ(result, (std::vector<ui::Rect>{
                        {0, 0, 40, 20}, {40, 0, 40, 30}, {0, 35, 40, 20}, {40, 35, 20, 10}, {60, 35, 40, 10}}));
  EXPECT_EQ(layout.contentWidth(), 100);  // with line break the content is as wide as the container
}

TEST_F(RQLayoutTest, AlignCenterCentresEveryLine) {
  rows(300, 50);
  content->items = {{{10, 10}, {10, 10}}};
  layout.setItemSpace(10);
  layout.setAlignCenter(true);
  EXPECT_EQ(frames(layout.calculateAttributes()), (std::vector<ui::Rect>{{95, 0, 50, 50}, {155, 0, 50, 50}}));
  EXPECT_EQ(layout.contentWidth(), 110);

  // Columns with line break: the last column, holding a single item, is centred as well.
  columns(100, 100);
  layout.setItemSpace(0);
  layout.setLineBreak(true);
  layout.setAbsoluteSize(true);
  content->items = {{{30, 40}, {30, 40}, {30, 40}}};
  EXPECT_EQ(frames(layout.calculateAttributes()),
            (std::vector<ui::Rect>{{0, 10, 30, 40}, {0, 50, 30, 40}, {30, 30, 30, 40}}));
}

TEST_F(RQLayoutTest, VerticleAlignCenterMovesTheBlockOnlyWithLineBreak) {
  rows(100, 200);
  layout.setAbsoluteSize(true);
  layout.setVerticleAlignCenter(true);
  layout.setSectionInset({10, 0, 0, 0});
  content->items = {{{60, 20}, {60, 20}}};
  // Without line break nothing moves.
  EXPECT_EQ(frames(layout.calculateAttributes()), (std::vector<ui::Rect>{{0, 10, 60, 20}, {60, 10, 60, 20}}));
  // With it the block (10...50) is centred in the container, insets ignored.
  layout.setLineBreak(true);
  EXPECT_EQ(frames(layout.calculateAttributes()), (std::vector<ui::Rect>{{0, 80, 60, 20}, {0, 100, 60, 20}}));
}

TEST_F(RQLayoutTest, WhatAnswersAreMissing) {
  rows(300, 100);
  layout.setSectionInset({5, 0, 7, 0});
  layout.setSectionSpacing(3);
  content->items = {{{10, 10}}};

  content->sections = 0;  // no sections: nothing, and only the results are reset
  layout.calculateAttributes();
  EXPECT_FALSE(layout.calculateAttributes());
  EXPECT_EQ(layout.contentHeight(), 0);
  EXPECT_EQ(layout.sectionInset(), (ui::EdgeInsets{5, 0, 7, 0}));

  content->sections = -1;  // a negative count: an empty result, with the content extent of the insets
  auto negative = layout.calculateAttributes();
  ASSERT_TRUE(negative);
  EXPECT_TRUE(negative->empty());
  EXPECT_EQ(layout.contentHeight(), 5 + 7 - 3);

  content->sections = 2;  // no item counts: empty sections, not nothing
  content->answersCounts = false;
  auto empty = layout.calculateAttributes();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  RQLayout lone;  // no delegate at all
  EXPECT_FALSE(lone.calculateAttributes());
  content.reset();  // the calculator does not keep its delegate alive
  EXPECT_FALSE(layout.calculateAttributes());
}

}  // namespace
