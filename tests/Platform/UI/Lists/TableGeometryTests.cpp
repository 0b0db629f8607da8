/*
 * Checks the arithmetic that places a table's headers, rows and footers one below another and
 * finds the rows at a given height. Most tests share one small table whose parts have different
 * heights, so a part left out or counted twice shifts the results. Positions are read first, then
 * the reverse lookups by band and by point, and then the shift caused by changing one row. Invalid
 * heights and a 500-row table are built separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/TableGeometry.h"

using ui::IndexPath;
using ui::TableGeometry;

namespace {

// Table header 10; section 0: header 20, rows 30 and 40, footer 5; section 1: empty, header 7;
// section 2: rows 0 (hidden) and 50; table footer 3.
TableGeometry sample() {
  TableGeometry g;
  // Each section is given as header height, row heights and footer height, between the table's own
  // header and footer. Altogether the parts come to 165 points.
  g.reset(10, {{20, {30, 40}, 5}, {7, {}, 0}, {0, {0, 50}, 0}}, 3);
  return g;
}

TEST(TableGeometry, OffsetsAndContentHeightAddUpEveryPart) {
  auto g = sample();
  EXPECT_DOUBLE_EQ(g.contentHeight(), 10 + 20 + 30 + 40 + 5 + 7 + 0 + 50 + 3);
  EXPECT_DOUBLE_EQ(g.sectionTop(0), 10);
  EXPECT_DOUBLE_EQ(g.rowTop(IndexPath::forRow(0, 0)), 30);
  EXPECT_DOUBLE_EQ(g.rowTop(IndexPath::forRow(1, 0)), 60);
  EXPECT_DOUBLE_EQ(g.footerTop(0), 100);
  EXPECT_DOUBLE_EQ(g.sectionTop(1), 105);
  EXPECT_DOUBLE_EQ(g.sectionTop(2), 112);
  // Section 2 has no header and its first row has no height, so its second row starts where the
  // section does: 105 + 7 = 112.
  EXPECT_DOUBLE_EQ(g.rowTop(IndexPath::forRow(1, 2)), 112);
  EXPECT_DOUBLE_EQ(g.tableFooterTop(), 162);
}

TEST(TableGeometry, RowsInABandAreFoundAcrossSectionsAndSkipZeroHeightRows) {
  auto g = sample();
  // A row belongs to a band only if some of its height lies inside. Row 0 covers 30 to 60, so the
  // band 0 to 30 misses it and 0 to 31 takes it.
  struct Case {
    double top, bottom;
    std::vector<IndexPath> rows;
  };
  const Case cases[] = {
      {0, 30, {}},                         // table header and section header only
      {0, 31, {IndexPath::forRow(0, 0)}},  // one point of the first row
      {59.5, 60.5, {IndexPath::forRow(0, 0), IndexPath::forRow(1, 0)}},
      {60, 100, {IndexPath::forRow(1, 0)}},                           // a row ending at the top is out
      {95, 200, {IndexPath::forRow(1, 0), IndexPath::forRow(1, 2)}},  // across the empty section
      {200, 300, {}},
      {50, 50, {}},  // empty band
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.rowsIn(c.top, c.bottom), c.rows) << c.top << "..." << c.bottom;
  }
  // Section 1 covers 105 to 112 with its header alone. A section without rows must still be found,
  // or its header would be missed.
  EXPECT_EQ(g.sectionsIn(106, 111), (std::vector<int64_t>{1}));
  EXPECT_EQ(g.sectionsIn(0, 1000), (std::vector<int64_t>{0, 1, 2}));
}

TEST(TableGeometry, RowAtAPointAndSingleRowHeightChange) {
  auto g = sample();
  EXPECT_EQ(g.rowAt(45), IndexPath::forRow(0, 0));
  EXPECT_EQ(g.rowAt(60), IndexPath::forRow(1, 0));  // a boundary belongs to the row below
  EXPECT_EQ(g.rowAt(25), std::nullopt);             // section header
  EXPECT_EQ(g.rowAt(150), IndexPath::forRow(1, 2));
  EXPECT_EQ(g.rowAt(1000), std::nullopt);

  g.setRowHeight(IndexPath::forRow(0, 0), 60);  // 30 -> 60 moves everything below by 30
  EXPECT_DOUBLE_EQ(g.rowTop(IndexPath::forRow(1, 0)), 90);
  EXPECT_DOUBLE_EQ(g.rowTop(IndexPath::forRow(1, 2)), 142);
  // 165 + 30 = 195.
  EXPECT_DOUBLE_EQ(g.contentHeight(), 195);
  g.setRowHeight(IndexPath::forRow(5, 0), 100);  // out of range: nothing changes
  EXPECT_DOUBLE_EQ(g.contentHeight(), 195);
}

TEST(TableGeometry, BadHeightsCountAsZero) {
  TableGeometry g;
  double inf = std::numeric_limits<double>::infinity();
  // Only row 1 has a usable height, so it starts at 0 and makes up the whole content of 10 points.
  // The rows counted as zero keep their indexes, which is why it is still found as row 1.
  g.reset(std::nan(""), {{-5, {inf, 10, std::nan("")}, -inf}}, 0);
  EXPECT_DOUBLE_EQ(g.contentHeight(), 10);
  EXPECT_EQ(g.rowsIn(0, 100), (std::vector<IndexPath>{IndexPath::forRow(1, 0)}));
  EXPECT_FALSE(g.contains(IndexPath::forRow(3, 0)));
  EXPECT_FALSE(g.contains(IndexPath::forRow(0, 1)));
  EXPECT_FALSE(g.contains(IndexPath::forRow(-1, 0)));
}

TEST(TableGeometry, LongTableFindsTheBandByBinarySearch) {
  TableGeometry g;
  g.reset(0, {{0, std::vector<double>(500, 44.0), 0}}, 0);
  EXPECT_DOUBLE_EQ(g.contentHeight(), 22000);
  auto rows = g.rowsIn(16 * 700, 16 * 700 + 667);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), IndexPath::forRow(254, 0));  // 11200 / 44 = 254.5
  EXPECT_EQ(rows.back(), IndexPath::forRow(269, 0));   // 11867 / 44 = 269.7
}

}  // namespace
