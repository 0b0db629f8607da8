#include <gtest/gtest.h>

#include "UITestWindow.h"
#include "ui/CollectionView.h"

using ui::CollectionView;
using ui::CollectionViewCell;
using ui::IndexPath;
using ui::LayoutAttributes;

namespace {

// Items of 100 x 100 in rows of three, one section after another; keeps its attributes as
// shared objects between preparations, as layouts do, so a test can change them.
class Grid : public ui::CollectionViewLayout {
 public:
  std::vector<std::shared_ptr<LayoutAttributes>> cache;
  int prepared = 0;
  void prepareLayout() override {
    ++prepared;
    cache.clear();
    auto view = collectionView();
    double y = 0;
    for (int64_t s = 0; view && s < view->numberOfSections(); ++s) {
      int64_t n = view->numberOfItemsInSection(s);
      for (int64_t i = 0; i < n; ++i) {
        auto a = LayoutAttributes::forCell(IndexPath::forItem(i, s));
        const int64_t row = i / 3, column = i % 3;
        a->frame = {static_cast<double>(column) * 100, y + static_cast<double>(row) * 100, 100, 100};
        cache.push_back(a);
      }
      const int64_t rows = (n + 2) / 3;
      y += static_cast<double>(rows) * 100;
    }
    height = y;
  }
  ui::Size collectionViewContentSize() const override { return {300, height}; }
  std::vector<std::shared_ptr<LayoutAttributes>> layoutAttributesForElementsInRect(const ui::Rect& rect) override {
    std::vector<std::shared_ptr<LayoutAttributes>> found;
    for (auto& a : cache)
      if (a->frame.intersects(rect)) found.push_back(a);
    return found;
  }
  std::shared_ptr<LayoutAttributes> layoutAttributesForItemAtIndexPath(IndexPath ip) override {
    for (auto& a : cache)
      if (a->indexPath == ip) return a;
    return nullptr;
  }
  double height = 0;
};

// A model of numbered items per section; each cell remembers the number it was given.
class Items : public ui::CollectionViewDataSource {
 public:
  std::vector<std::vector<int>> sections{{0, 1, 2, 3, 4, 5}};
  int64_t numberOfSections(CollectionView&) override { return static_cast<int64_t>(sections.size()); }
  int64_t numberOfItemsInSection(CollectionView&, int64_t s) override {
    return static_cast<int64_t>(sections[s].size());
  }
  std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& view, IndexPath ip) override {
    auto cell = view.dequeueReusableCell("item", ip);
    cell->setTag(sections[ip.section][ip.item]);
    return cell;
  }
};

class CollectionViewTest : public UITestWindow {
 protected:
  void SetUp() override {
    UITestWindow::SetUp();
    view = CollectionView::make({0, 0, 300, 250}, grid);
    view->registerCell<CollectionViewCell>("item");
    view->setDataSource(items);
    window->addSubview(view);
    layout();
  }
  // The number shown at each item in sight.
  std::map<IndexPath, int64_t> shown() {
    std::map<IndexPath, int64_t> m;
    for (auto ip : view->indexPathsForVisibleItems()) m[ip] = view->cellForItemAt(ip)->tag();
    return m;
  }
  std::shared_ptr<Grid> grid = std::make_shared<Grid>();
  std::shared_ptr<Items> items = std::make_shared<Items>();
  std::shared_ptr<CollectionView> view;
};

TEST_F(CollectionViewTest, CellsInSightTakeTheirAttributes) {
  EXPECT_EQ(view->contentSize(), (ui::Size{300, 200}));
  ASSERT_EQ(view->visibleCells().size(), 6u);
  // The layout changes its cached attributes, as a reordering layout does, then invalidates.
  grid->cache[1]->alpha = 0.5;
  grid->cache[2]->hidden = true;
  grid->cache[0]->zIndex = 1;
  grid->cache[3]->transform = ui::AffineTransform::scale(1.1, 1.1);
  grid->invalidateLayout();
  // A new preparation would rebuild the cache: keep the changed objects this once.
  auto kept = grid->cache;
  layout();
  grid->cache = kept;
  view->setNeedsLayout();
  layout();
  EXPECT_DOUBLE_EQ(view->cellForItemAt(IndexPath::forItem(1, 0))->alpha(), 0.5);
  EXPECT_TRUE(view->cellForItemAt(IndexPath::forItem(2, 0))->isHidden());
  EXPECT_EQ(view->subviews().back(), view->cellForItemAt(IndexPath::forItem(0, 0)));  // in front
  EXPECT_EQ(view->cellForItemAt(IndexPath::forItem(3, 0))->transform(), ui::AffineTransform::scale(1.1, 1.1));
  EXPECT_EQ(view->cellForItemAt(IndexPath::forItem(4, 0))->frame(), ui::Rect(100, 100, 100, 100));
}

TEST_F(CollectionViewTest, BatchUpdatesMoveCellsWithTheirItemsAndCompleteAfterTheAnimation) {
  auto cellOf5 = view->cellForItemAt(IndexPath::forItem(5, 0));
  auto cellOf0 = view->cellForItemAt(IndexPath::forItem(0, 0));
  bool done = false, finished = false;
  view->performBatchUpdates(
      [&] {
        // Deletions count in old places, insertions and move targets in new ones; the other
        // items keep their order in the places left: 0 1 2 3 4 5 becomes 5 1 9 2 3 4.
        items->sections[0] = {5, 1, 9, 2, 3, 4};
        view->deleteItems({IndexPath::forItem(0, 0)});
        view->insertItems({IndexPath::forItem(2, 0)});
        view->moveItem(IndexPath::forItem(5, 0), IndexPath::forItem(0, 0));
      },
      [&](bool f) {
        done = true;
        finished = f;
      });
  EXPECT_FALSE(done);
  EXPECT_EQ(view->cellForItemAt(IndexPath::forItem(0, 0)), cellOf5);  // the cell followed its item
  EXPECT_EQ(cellOf5->frame(), ui::Rect(0, 0, 100, 100));              // the model value, at once
  EXPECT_FALSE(cellOf0->isHidden());                                  // the deleted one leaves after
  advance(CollectionView::kUpdateAnimationDuration + 0.01);
  EXPECT_TRUE(done);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(cellOf0->isHidden());
  std::vector<int64_t> order;
  for (auto& [ip, tag] : shown()) order.push_back(tag);
  EXPECT_EQ(order, (std::vector<int64_t>{5, 1, 9, 2, 3, 4}));
}

TEST_F(CollectionViewTest, AMoveKeepsEveryOtherItemInOrder) {
  view->performBatchUpdates(
      [&] {
        auto& s = items->sections[0];
        int moved = s[1];
        s.erase(s.begin() + 1);
        s.insert(s.begin() + 4, moved);
        view->moveItem(IndexPath::forItem(1, 0), IndexPath::forItem(4, 0));
      },
      nullptr);
  advance(1);
  std::vector<int64_t> order;
  for (auto& [ip, tag] : shown()) order.push_back(tag);
  EXPECT_EQ(order, (std::vector<int64_t>{0, 2, 3, 4, 1, 5}));
}

TEST_F(CollectionViewTest, CountsThatDoNotMatchTheChangesAreRefusedAndReloaded) {
  bool finished = true, called = false;
  view->performBatchUpdates(
      [&] {
        items->sections[0].push_back(6);
        items->sections[0].push_back(7);                // two new items...
        view->insertItems({IndexPath::forItem(6, 0)});  // ...one told
      },
      [&](bool f) {
        called = true;
        finished = f;
      });
  platform::RunLoop::current().runUntil([&] { return called; }, 1);
  EXPECT_TRUE(called);
  EXPECT_FALSE(finished);
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(view->numberOfItemsInSection(0), 8);  // reloaded from the data source
}

TEST_F(CollectionViewTest, InsertedItemsAppearFromTheLayoutsInitialAttributes) {
  items->sections[0].insert(items->sections[0].begin(), 42);
  view->insertItems({IndexPath::forItem(0, 0)});
  auto cell = view->cellForItemAt(IndexPath::forItem(0, 0));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->tag(), 42);
  // The base layout fades inserted items in: the model value is already the final one.
  EXPECT_DOUBLE_EQ(cell->alpha(), 1);
  EXPECT_NEAR(cell->layer()->presentationOpacity(), 0, 1e-9);
}

TEST_F(CollectionViewTest, ItemAtAPointAndCellsOnlyInSight) {
  EXPECT_EQ(view->indexPathForItemAt({150, 150}), IndexPath::forItem(4, 0));
  EXPECT_EQ(view->indexPathForItemAt({350, 10}), std::nullopt);
  items->sections[0].resize(30);
  view->reloadData();
  layout();
  EXPECT_EQ(view->cellForItemAt(IndexPath::forItem(29, 0)), nullptr);  // row 9, far below
  EXPECT_EQ(view->visibleCells().size(), 9u);                          // rows 0 to 2 reach into 250
  EXPECT_EQ(view->indexPathForItemAt({250, 950}), IndexPath::forItem(29, 0));
}

}  // namespace
