// The collection-view layout on a real collection view: its cache, queries and content size.
#include <gtest/gtest.h>

#include "RQCollectionViewLayout.h"
#include "platform/Clock.h"
#include "ui/CollectionView.h"
#include "ui/Window.h"

namespace {

using ui::IndexPath;

// Sections of items as the data source tells them.
class Items : public ui::CollectionViewDataSource {
 public:
  std::vector<int64_t> counts{3, 3};
  int64_t numberOfSections(ui::CollectionView&) override { return int64_t(counts.size()); }
  int64_t numberOfItemsInSection(ui::CollectionView&, int64_t s) override { return counts[size_t(s)]; }
  std::shared_ptr<ui::CollectionViewCell> cellForItemAt(ui::CollectionView& view, IndexPath ip) override {
    return view.dequeueReusableCell("item", ip);
  }
};

// A delegate that gives headers to every section.
class Headers : public RQCollectionViewLayoutDelegate {
 public:
  bool answers(Op op) const override { return op == Op::HeaderSize; }
  ui::Size sizeForHeaderForSection(RQCollectionViewLayout&, int64_t) override { return {300, 30}; }
};

class RQCollectionViewLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = ui::Window::make({0, 0, 300, 500});
    view = ui::CollectionView::make({0, 0, 300, 500}, layout);
    view->registerCell<ui::CollectionViewCell>("item");
    view->setDataSource(items);
    window->addSubview(view);
  }
  void prepare() {
    layout->invalidateLayout();
    window->layoutIfNeeded();
  }
  std::vector<ui::Rect> cellFrames() {
    std::vector<ui::Rect> frames;
    for (const auto& a : layout->cache().value_or(RQCollectionViewLayout::Attributes{}))
      if (a->isCell()) frames.push_back(a->frame);
    return frames;
  }

  platform::ManualClockGuard clock;
  std::shared_ptr<RQCollectionViewLayout> layout = RQCollectionViewLayout::make();
  std::shared_ptr<Items> items = std::make_shared<Items>();
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::CollectionView> view;
};

TEST_F(RQCollectionViewLayoutTest, DataSourceCountsWithoutADelegate) {
  prepare();
  // Columns (direction 0) share the width: two columns 150 wide of three squares each.
  EXPECT_EQ(cellFrames(), (std::vector<ui::Rect>{{0, 0, 150, 150},
                                                 {0, 150, 150, 150},
                                                 {0, 300, 150, 150},
                                                 {150, 0, 150, 150},
                                                 {150, 150, 150, 150},
                                                 {150, 300, 150, 150}}));
  EXPECT_EQ(view->contentSize(), (ui::Size{300, 450}));
  EXPECT_EQ(view->visibleCells().size(), 6u);
  auto inRect = layout->layoutAttributesForElementsInRect({0, 160, 100, 100});
  ASSERT_EQ(inRect.size(), 1u);
  EXPECT_EQ(inRect[0]->indexPath, IndexPath::forItem(1, 0));
}

TEST_F(RQCollectionViewLayoutTest, MissingDataSourceIsOneEmptySection) {
  auto headers = std::make_shared<Headers>();
  layout->setDelegate(headers);
  view->setDataSource(nullptr);
  prepare();
  ASSERT_TRUE(layout->cache());
  ASSERT_EQ(layout->cache()->size(), 1u);  // just the header of the one section
  EXPECT_EQ(layout->cache()->front()->elementKind, std::string(ui::kCollectionElementKindSectionHeader));
}

TEST_F(RQCollectionViewLayoutTest, ItemQueriesFindTheCellNotTheHeader) {
  auto headers = std::make_shared<Headers>();
  layout->setDelegate(headers);
  layout->setLayoutDirection(1);  // rows: the header leads each row
  prepare();
  auto cell = layout->layoutAttributesForItemAtIndexPath(IndexPath::forItem(0, 1));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->isCell());
  auto header = layout->layoutAttributesForSupplementaryViewOfKind(ui::kCollectionElementKindSectionHeader,
                                                                   IndexPath::forItem(0, 1));
  ASSERT_TRUE(header);
  EXPECT_NE(header->frame, cell->frame);
  auto appearing = layout->initialLayoutAttributesForAppearingItemAtIndexPath(IndexPath::forItem(0, 1));
  EXPECT_EQ(appearing->frame, cell->frame);
  EXPECT_EQ(appearing->alpha, 1.0);
  EXPECT_NE(appearing, cell);  // a copy: the cache stays as it is
  EXPECT_FALSE(layout->layoutAttributesForItemAtIndexPath(IndexPath::forItem(5, 1)));
  EXPECT_EQ(layout->initialLayoutAttributesForAppearingItemAtIndexPath(IndexPath::forItem(5, 1))->frame, ui::Rect{});
}

TEST_F(RQCollectionViewLayoutTest, ChangesShowAfterTheNextPreparationOnly) {
  prepare();
  auto before = cellFrames();
  layout->setItemSpace(10);
  window->layoutIfNeeded();
  EXPECT_EQ(cellFrames(), before);
  EXPECT_EQ(layout->recalculeteLayoutAttributesForIndexPath(IndexPath::forItem(1, 0))->frame,
            (ui::Rect{0, 160, 150, 150}));  // a fresh calculation sees it, the cache does not
  prepare();
  EXPECT_EQ(cellFrames()[1], (ui::Rect{0, 160, 150, 150}));
  ASSERT_TRUE(layout->oldCache());
  EXPECT_EQ(layout->collectionViewLayoutAttributesForIndexPath(IndexPath::forItem(1, 0), true)->frame, before[1]);
}

TEST_F(RQCollectionViewLayoutTest, ContentSizeFollowsTheScrollingAxisAndBounces) {
  // Columns without line break: the expected width, the content height; bouncing makes content
  // exactly as high as the view one point higher.
  items->counts = {3};
  layout->setContainerSize({100, 300});
  prepare();  // one column 300 wide: 3 squares of 300
  EXPECT_EQ(layout->collectionViewContentSize(), (ui::Size{100, 900}));
  items->counts = {1};
  layout->setBounces(true);
  prepare();
  EXPECT_EQ(layout->contentHeight(), 300);
  EXPECT_EQ(layout->collectionViewContentSize(), (ui::Size{100, 301}));
  // Rows without line break scroll sideways at the expected height.
  layout->setLayoutDirection(1);
  prepare();  // one row 500 high: a square of 500
  EXPECT_EQ(layout->collectionViewContentSize(), (ui::Size{500, 300}));
  layout->setBounces(false);
  EXPECT_EQ(layout->collectionViewContentSize(), (ui::Size{500, 300}));
  // With line break rows grow downward, as wide as the container.
  layout->setLineBreak(true);
  prepare();
  EXPECT_EQ(layout->collectionViewContentSize(), (ui::Size{300, 500}));
}

TEST(RQCollectionViewLayoutAlone, WithoutACollectionViewNothingIsCounted) {
  auto layout = RQCollectionViewLayout::make();
  EXPECT_FALSE(layout->respondsTo(RQLayoutDelegate::Op::NumberOfSections));
  EXPECT_FALSE(layout->respondsTo(RQLayoutDelegate::Op::NumberOfItems));
  layout->prepareLayout();
  EXPECT_FALSE(layout->cache());
  EXPECT_TRUE(layout->layoutAttributesForElementsInRect({0, 0, 1000, 1000}).empty());
  EXPECT_EQ(layout->expectRect(), ui::Rect{});
}

}  // namespace
