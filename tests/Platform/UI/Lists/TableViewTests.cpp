/*
 * Checks a TableView from loading to scrolling, tapping and refusal of bad input. Rows is both
 * data source and delegate: the table asks it for counts, heights, headers and cells, and it takes
 * the cells from the table's own reuse pool while writing down the rows asked for and selected. A
 * test changes the heights in Rows first and then reloads, since the table works from what it was
 * told at the last reload. Content size is known right after a reload, while the tests run a
 * layout before they look at visible cells.
 */
#include <gtest/gtest.h>

#include <set>

#include "UITestWindow.h"
#include "ui/TableView.h"

using ui::IndexPath;
using ui::TableView;
using ui::TableViewCell;

namespace {

// Sections of rows with given heights; counts the cells it makes and the rows it is asked for.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  // Outer index is the section, inner index the row. Row counts come from the same lists, so
  // counts and heights cannot disagree.
  std::vector<std::vector<double>> heights;
  std::vector<double> headerHeights;
  std::vector<std::shared_ptr<ui::View>> headers;
  int made = 0;
  std::vector<IndexPath> asked, selected;

  int64_t numberOfSections(TableView&) override { return static_cast<int64_t>(heights.size()); }
  int64_t numberOfRowsInSection(TableView&, int64_t s) override { return static_cast<int64_t>(heights[s].size()); }
  // Noting the path before dequeuing lets a test see which rows the table asked for, and in which
  // order, apart from how many cells it had to make.
  std::shared_ptr<TableViewCell> cellForRowAt(TableView& table, IndexPath ip) override {
    asked.push_back(ip);
    return table.dequeueReusableCell("row", ip);
  }
  // The path indexes the lists directly, so it must name a row that exists in heights at the time
  // of the call.
  std::optional<double> heightForRowAt(TableView&, IndexPath ip) override { return heights[ip.section][ip.item]; }
  std::optional<double> heightForHeaderInSection(TableView&, int64_t s) override {
    // The list may be shorter than the number of sections; those beyond it give no height of their
    // own and leave the choice to the table.
    return s < static_cast<int64_t>(headerHeights.size()) ? std::optional(headerHeights[s]) : std::nullopt;
  }
  std::shared_ptr<ui::View> viewForHeaderInSection(TableView&, int64_t s) override {
    return s < static_cast<int64_t>(headers.size()) ? headers[s] : nullptr;
  }
  void didSelectRowAt(TableView& table, IndexPath ip) override {
    selected.push_back(ip);
    // Read during the callback, to prove that the cell is already selected when the delegate hears
    // of it. A later look could not tell the order.
    highlightedWhenSelected = table.cellForRow(ip) && table.cellForRow(ip)->isSelected();
  }
  // Holds the cell's selected state, not its highlighted state.
  bool highlightedWhenSelected = false;
};

class TableViewTest : public UITestWindow {
 protected:
  void SetUp() override {
    UITestWindow::SetUp();
    table = TableView::make({0, 0, 375, 440});
    // Runs when the table needs a new cell, so made counts creations and leaves out reuses. It
    // reaches the counter through the fixture's rows pointer, so no cell may be created once a
    // test has reset rows.
    table->registerCell("row", [this](TableViewCell::Style style, const std::string& id) {
      ++rows->made;
      return TableViewCell::make(style, id);
    });
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
  }
  // The heights must be in place before the reload, which reads them. The layout then brings in
  // the cells, so a test can look them up right after this call.
  void load(std::vector<std::vector<double>> heights) {
    rows->heights = std::move(heights);
    table->reloadData();
    layout();
  }
  std::shared_ptr<TableView> table;
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(TableViewTest, ReloadSetsTheContentSizeAtOnceAndDequeuedCellsHaveTheTablesWidth) {
  rows->heights = {{44, 60}, {}, {100}};
  rows->headerHeights = {20, 30, 0};
  table->reloadData();  // no layout yet
  EXPECT_DOUBLE_EQ(table->contentSize().height, 20 + 44 + 60 + 30 + 100);
  EXPECT_DOUBLE_EQ(table->contentSize().width, 375);
  // Row 1 starts below the 20-point header and the 44-point first row, at 64. The cell must have
  // its final frame when it is dequeued, before any layout has run.
  auto cell = table->dequeueReusableCell("row", IndexPath::forRow(1, 0));
  EXPECT_EQ(cell->frame(), ui::Rect(0, 64, 375, 60));
  EXPECT_DOUBLE_EQ(table->rectForRow(IndexPath::forRow(0, 2)).y(), 20 + 44 + 60 + 30);
}

TEST_F(TableViewTest, OnlyRowsInSightHaveCellsAndScrollingReusesThem) {
  load({std::vector<double>(100, 44)});
  auto visible = table->indexPathsForVisibleRows();
  ASSERT_EQ(visible.size(), 10u);  // 440 / 44
  EXPECT_EQ(visible.front(), IndexPath::forRow(0, 0));
  EXPECT_EQ(table->cellForRow(IndexPath::forRow(50, 0)), nullptr);
  std::set<TableViewCell*> seen;
  // Steps of 16 points are smaller than a 44-point row, so rows enter and leave one at a time, as
  // in a real scroll. The last step lands on 2192, hence the exact move to 2200 = 50 * 44
  // afterwards.
  for (double y = 0; y <= 2200; y += 16) {
    table->setContentOffset({0, y});
    for (auto& c : table->visibleCells()) seen.insert(c.get());
  }
  table->setContentOffset({0, 2200});
  EXPECT_EQ(table->indexPathsForVisibleRows().front(), IndexPath::forRow(50, 0));
  EXPECT_NE(table->cellForRow(IndexPath::forRow(50, 0)), nullptr);
  EXPECT_EQ(table->cellForRow(IndexPath::forRow(0, 0)), nullptr);
  // Ten rows fill the view when they line up with its edge; between two such positions parts of
  // eleven show.
  EXPECT_LE(rows->made, 12);  // a screenful and the row coming in, made once, then reused
  // Every cell made was seen on screen, so none was created and then left aside.
  EXPECT_EQ(static_cast<int>(seen.size()), rows->made);
  // Every cell on screen stands where its row is.
  for (auto ip : table->indexPathsForVisibleRows()) EXPECT_EQ(table->cellForRow(ip)->frame(), table->rectForRow(ip));
}

TEST_F(TableViewTest, ASingleRowReloadAsksForThatRowAndMovesTheRowsBelow) {
  load({{44, 44, 44}});
  auto before = table->cellForRow(IndexPath::forRow(2, 0));
  // Drops the requests made by the first load, so that the list shows only what the single-row
  // reload asks for.
  rows->asked.clear();
  rows->heights[0][1] = 100;
  table->reloadRows({IndexPath::forRow(1, 0)}, TableView::RowAnimation::Fade);
  EXPECT_EQ(rows->asked, (std::vector<IndexPath>{IndexPath::forRow(1, 0)}));
  // 44 + 100 + 44 = 188, and the last row now starts at 44 + 100 = 144.
  EXPECT_DOUBLE_EQ(table->contentSize().height, 188);
  EXPECT_EQ(table->cellForRow(IndexPath::forRow(2, 0)), before);  // kept, moved down
  EXPECT_DOUBLE_EQ(before->frame().y(), 144);
  // The reloaded row fades in, so its alpha is checked only once the animation's full time has
  // passed.
  advance(TableView::kRowAnimationDuration);
  EXPECT_DOUBLE_EQ(table->cellForRow(IndexPath::forRow(1, 0))->alpha(), 1);
}

TEST_F(TableViewTest, ATapHighlightsTheRowThenSelectsItAndTellsTheDelegate) {
  load({{44, 44, 44}});
  auto cell = table->cellForRow(IndexPath::forRow(1, 0));
  // At y = 60 the finger is in row 1, which covers 44 to 88. Touching down may only highlight; the
  // selection waits for the finger to lift.
  auto id = window->touchRouter().touchBegan({100, 60});
  EXPECT_TRUE(cell->isHighlighted());
  EXPECT_TRUE(rows->selected.empty());
  window->touchRouter().touchEnded(id, {100, 60});
  EXPECT_FALSE(cell->isHighlighted());
  EXPECT_EQ(rows->selected, (std::vector<IndexPath>{IndexPath::forRow(1, 0)}));
  EXPECT_TRUE(rows->highlightedWhenSelected);
  EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::forRow(1, 0));
}

TEST_F(TableViewTest, ADragThatScrollsTakesTheTouchFromTheRow) {
  load({std::vector<double>(30, 44)});
  // The drag starts on a row. Once the table scrolls, that touch must neither select the row at
  // its end nor leave it highlighted.
  drag({100, 300}, {100, 150}, 10, 0.5);
  EXPECT_GT(table->contentOffset().y, 100);
  EXPECT_TRUE(rows->selected.empty());
  for (auto& cell : table->visibleCells()) EXPECT_FALSE(cell->isHighlighted());
}

TEST_F(TableViewTest, SectionHeadersStayAtTheTopWhileTheirSectionPasses) {
  auto header = ui::View::make();
  rows->headers = {header};
  rows->headerHeights = {50};
  load({std::vector<double>(20, 44)});  // section: 50 + 880
  EXPECT_EQ(table->headerViewForSection(0), header);
  EXPECT_DOUBLE_EQ(header->frame().y(), 0);
  table->setContentOffset({0, 300});
  EXPECT_DOUBLE_EQ(header->frame().y(), 300);  // stuck at the top edge
  // The section ends at 50 + 880 = 930. A 50-point header at 900 would reach 950, so it stops at
  // 880. The offset is set by code beyond 4 4 0 points short of the end, and the table takes it as
  // given.
  table->setContentOffset({0, 900});
  EXPECT_DOUBLE_EQ(header->frame().y(), 930 - 50);  // pushed up by the section's end
}

TEST_F(TableViewTest, ScrollToRowPlacesItAtTheAskedPosition) {
  load({std::vector<double>(100, 44)});
  table->scrollToRow(IndexPath::forRow(20, 0), TableView::ScrollPosition::Top, false);
  // 20 rows of 44 points lie above row 20, which gives 880. For the bottom position the row's end,
  // 924, meets the lower edge of the 440-point view, at offset 484.
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 880);
  table->scrollToRow(IndexPath::forRow(20, 0), TableView::ScrollPosition::Bottom, false);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 880 + 44 - 440);
  table->scrollToRow(IndexPath::forRow(99, 0), TableView::ScrollPosition::Top, false);
  // Row 99 starts at 4356, but the offset stops at 3960, where the last row touches the bottom
  // edge.
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 4400 - 440);  // no further than the end
}

TEST_F(TableViewTest, BadInputIsRefusedWithAWarning) {
  load({{44, 44}});
  EXPECT_EQ(table->rectForRow(IndexPath::forRow(5, 0)), ui::Rect());
  EXPECT_EQ(table->cellForRow(IndexPath::forRow(0, 3)), nullptr);
  table->reloadRows({IndexPath::forRow(2, 0)}, TableView::RowAnimation::None);
  table->scrollToRow(IndexPath::forRow(-1, 0), TableView::ScrollPosition::Top, false);
  EXPECT_EQ(warnings.size(), 3u);  // rectForRow, reloadRows, scrollToRow (cellForRow only answers)

  // A cell that another table made is not taken: the row shows an empty cell instead.
  auto other = TableView::make({0, 0, 375, 200});
  other->registerCell<TableViewCell>("row");
  // The cell has the same identifier as this table's own cells, so only the table it came from
  // sets it apart.
  auto foreign = other->dequeueReusableCell("row", IndexPath::forRow(0, 0));
  // Gives the other table's cell for row 0 and none for row 1, so that one reload meets both kinds
  // of unusable answer.
  struct Foreign : ui::TableViewDataSource {
    std::shared_ptr<TableViewCell> cell;
    int64_t numberOfRowsInSection(TableView&, int64_t) override { return 2; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView&, IndexPath ip) override {
      return ip.item == 0 ? cell : nullptr;
    }
  };
  auto source = std::make_shared<Foreign>();
  source->cell = foreign;
  table->setDataSource(source);
  // Clears the three warnings counted above and whatever setting the data source may have added,
  // so the final count covers only the reload and the layout.
  warnings.clear();
  table->reloadData();
  layout();
  ASSERT_NE(table->cellForRow(IndexPath::forRow(0, 0)), nullptr);
  EXPECT_NE(table->cellForRow(IndexPath::forRow(0, 0)), foreign);
  EXPECT_EQ(foreign->superview(), nullptr);
  EXPECT_EQ(warnings.size(), 2u);  // the foreign cell and the missing one
}

TEST_F(TableViewTest, TheTableKeepsNoDelegateOrDataSourceAlive) {
  std::weak_ptr<Rows> weak = rows;
  load({{44}});
  // The fixture held the only lasting strong reference, so the object must be gone now, although
  // the table still has it set as data source and delegate.
  rows.reset();
  EXPECT_TRUE(weak.expired());
  table->reloadData();  // asks no one, shows nothing
  layout();
  EXPECT_TRUE(table->visibleCells().empty());
}

}  // namespace
