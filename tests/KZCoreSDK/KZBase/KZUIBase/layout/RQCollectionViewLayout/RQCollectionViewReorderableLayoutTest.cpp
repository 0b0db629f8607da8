// Dragging items of a real collection view with a finger: touches through the window's touch
// router, time from the UI driver on the manual clock. The long press lifts a snapshot, the pan
// moves it and the items, the edges scroll by themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RQCollectionViewReorderableLayout.h"
#include "platform/Clock.h"
#include "ui/CollectionView.h"
#include "ui/DisplayLink.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/TouchRouter.h"
#include "ui/Window.h"
#include "ui/testing/UiDriver.h"

namespace {

using ui::IndexPath;
using ReorderOp = RQCollectionViewReorderableLayoutDelegate::ReorderOp;

// Numbered items per section; every cell shows its number in its tag.
class Model : public ui::CollectionViewDataSource {
 public:
  std::vector<std::vector<int>> sections;
  int64_t numberOfSections(ui::CollectionView&) override { return int64_t(sections.size()); }
  int64_t numberOfItemsInSection(ui::CollectionView&, int64_t s) override {
    return int64_t(sections[size_t(s)].size());
  }
  std::shared_ptr<ui::CollectionViewCell> cellForItemAt(ui::CollectionView& view, IndexPath ip) override {
    auto cell = view.dequeueReusableCell("item", ip);
    cell->setTag(sections[size_t(ip.section)][size_t(ip.item)]);
    return cell;
  }
};

// Follows every step of a drag into a log and reorders the model when an item moves.
class Reorder : public RQCollectionViewReorderableLayoutDelegate {
 public:
  explicit Reorder(Model& model) : model_(model) {}
  std::vector<std::string> log;
  std::optional<IndexPath> refuseTarget;

  bool answers(ReorderOp) const override { return true; }
  bool canMoveItemAtIndexPath(ui::CollectionView&, IndexPath) override { return note("canMove"), true; }
  void willBeginDraggingItemAtIndexPath(ui::CollectionView&, RQCollectionViewReorderableLayout&, IndexPath) override {
    note("willBegin");
  }
  void didBeginDraggingItemAtIndexPath(ui::CollectionView&, RQCollectionViewReorderableLayout&, IndexPath) override {
    note("didBegin");
  }
  bool itemAtIndexPathCanMoveToIndexPath(ui::CollectionView&, IndexPath, IndexPath to) override {
    note("canMoveTo");
    return !(refuseTarget && *refuseTarget == to);
  }
  void itemAtIndexPathWillMoveToIndexPath(ui::CollectionView&, IndexPath, IndexPath) override { note("willMove"); }
  void itemAtIndexPathDidMoveToIndexPath(ui::CollectionView&, IndexPath from, IndexPath to) override {
    note("didMove");
    auto& source = model_.sections[size_t(from.section)];
    int item = source[size_t(from.item)];
    source.erase(source.begin() + from.item);
    auto& target = model_.sections[size_t(to.section)];
    target.insert(target.begin() + to.item, item);
  }
  void willEndDraggingItemAtIndexPath(ui::CollectionView&, RQCollectionViewReorderableLayout&, IndexPath) override {
    note("willEnd");
  }
  void didEndDraggingItemAtIndexPath(ui::CollectionView&, RQCollectionViewReorderableLayout&, IndexPath) override {
    note("didEnd");
  }

 private:
  void note(const char* step) { log.emplace_back(step); }
  Model& model_;
};

class RQReorderableLayoutTest : public ::testing::Test {
 protected:
  // Two columns 150 wide (columns share the collection view's width), items 150 x 150.
  void show(std::vector<std::vector<int>> sections) {
    model->sections = std::move(sections);
    layout->setDelegate(reorder);
    window = ui::Window::make({0, 0, 375, 667});
    window->makeKeyAndVisible();
    view = ui::CollectionView::make({0, 0, 300, 500}, layout);
    view->registerCell<ui::CollectionViewCell>("item");
    view->setDataSource(model);
    window->addSubview(view);
    driver = std::make_unique<ui::testing::UiDriver>(window);
    driver->runPending();
  }
  // The clock, with the layout passes and animations due on the way.
  void advance(double seconds) { driver->advance(seconds); }
  // A finger held still until the long press begins.
  uint64_t press(ui::Point at) {
    uint64_t id = window->touchRouter().touchBegan(at);
    advance(0.6);
    return id;
  }
  // Moves the finger in steps of at most 5 points, a frame apart.
  void moveTo(uint64_t id, ui::Point from, ui::Point to) {
    int steps = int(std::max(std::abs(to.x - from.x), std::abs(to.y - from.y)) / 5) + 1;
    for (int i = 1; i <= steps; ++i) {
      window->touchRouter().touchMoved(id,
                                       {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
      advance(ui::DisplayLink::kFrameInterval / 4);  // between frames: the auto-scroll is tested apart
    }
  }
  std::vector<int> shownIn(int64_t section) {
    std::vector<int> tags;
    for (int64_t i = 0; i < view->numberOfItemsInSection(section); ++i) {
      auto cell = view->cellForItemAt(IndexPath::forItem(i, section));
      tags.push_back(cell ? static_cast<int>(cell->tag()) : -1);
    }
    return tags;
  }

  platform::ManualClockGuard clock;
  std::shared_ptr<Model> model = std::make_shared<Model>();
  std::shared_ptr<Reorder> reorder = std::make_shared<Reorder>(*model);
  std::shared_ptr<RQCollectionViewReorderableLayout> layout = RQCollectionViewReorderableLayout::make();
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::CollectionView> view;
  std::unique_ptr<ui::testing::UiDriver> driver;
};

TEST_F(RQReorderableLayoutTest, ALongPressDragMovesAnItemAcrossSections) {
  show({{1, 2, 3}, {4, 5, 6}});
  ASSERT_TRUE(layout->setUped());
  auto finger = press({75, 75});
  ASSERT_TRUE(layout->cellFakeView());
  EXPECT_EQ(layout->reorderingCellIndexPath(), IndexPath::forItem(0, 0));
  EXPECT_TRUE(view->cellForItemAt(IndexPath::forItem(0, 0))->isHidden());  // the snapshot stands in for it
  EXPECT_EQ(layout->cellFakeView()->transform(), ui::AffineTransform::scale(1.1, 1.1));

  moveTo(finger, {75, 75}, {225, 225});  // over item 1 of section 1
  EXPECT_EQ(layout->reorderingCellIndexPath(), IndexPath::forItem(1, 1));
  EXPECT_EQ(model->sections, (std::vector<std::vector<int>>{{2, 3}, {4, 1, 5, 6}}));

  window->touchRouter().touchEnded(finger, {225, 225});
  EXPECT_EQ(reorder->log.back(), "willEnd");  // before the drop animation
  advance(0.31);
  EXPECT_EQ(reorder->log, (std::vector<std::string>{"canMove", "willBegin", "didBegin", "canMoveTo", "willMove",
                                                    "didMove", "willEnd", "didEnd"}));
  EXPECT_FALSE(layout->cellFakeView());
  EXPECT_FALSE(layout->reorderingCellIndexPath());
  window->layoutIfNeeded();
  EXPECT_EQ(shownIn(0), (std::vector<int>{2, 3}));
  EXPECT_EQ(shownIn(1), (std::vector<int>{4, 1, 5, 6}));
  EXPECT_FALSE(view->cellForItemAt(IndexPath::forItem(1, 1))->isHidden());
}

TEST_F(RQReorderableLayoutTest, ARefusedTargetKeepsBothItems) {
  show({{1, 2, 3}, {4, 5, 6}});
  reorder->refuseTarget = IndexPath::forItem(0, 1);
  auto finger = press({75, 75});
  moveTo(finger, {75, 75}, {225, 75});
  EXPECT_EQ(model->sections, (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(std::count(reorder->log.begin(), reorder->log.end(), "willMove"), 0);
  window->touchRouter().touchEnded(finger, {225, 75});
  advance(0.31);
}

TEST_F(RQReorderableLayoutTest, APressOutsideTheItemsLiftsNothing) {
  show({{1}, {2}});
  auto finger = press({75, 400});  // below the single item of section 0
  EXPECT_FALSE(layout->cellFakeView());
  window->touchRouter().touchEnded(finger, {75, 400});
  advance(0.31);
  EXPECT_TRUE(reorder->log.empty());  // no willEnd or didEnd for a drag that never began
  EXPECT_EQ(layout->panGesture()->state(), ui::GestureRecognizer::State::Possible);
}

TEST_F(RQReorderableLayoutTest, AutoScrollSpeedGrowsAcrossTheBottomZone) {
  std::vector<int> many(20);
  for (int i = 0; i < 20; ++i) many[size_t(i)] = i;
  show({many, many});  // 20 rows of 150: far taller than the 500 points in sight
  layout->setScrollTrigerEdgeInsets({0, 0, 50, 0});
  // The lifted snapshot is 165 high (150 x 1.1): its bottom edge is 82.5 below the finger.
  auto finger = press({75, 75});
  moveTo(finger, {75, 75}, {75, 475 - 82.5});
  EXPECT_EQ(layout->targetScrollDirection(), RQCollectionViewReorderableLayout::ScrollDirectionDown);
  ASSERT_TRUE(layout->displayLink());
  double before = view->contentOffset().y;
  advance(ui::DisplayLink::kFrameInterval);  // one frame halfway into the zone
  EXPECT_NEAR(view->contentOffset().y - before, 5, 1e-9);
  moveTo(finger, {75, 475 - 82.5}, {75, 520 - 82.5});  // beyond the visible edge
  before = view->contentOffset().y;
  advance(ui::DisplayLink::kFrameInterval);
  EXPECT_NEAR(view->contentOffset().y - before, 10, 1e-9);

  moveTo(finger, {75, 520 - 82.5}, {75, 300});  // out of the zone: the scrolling stops
  EXPECT_FALSE(layout->displayLink());
  window->touchRouter().touchEnded(finger, {75, 300});
  advance(0.31);
}

TEST_F(RQReorderableLayoutTest, AutoScrollUpwardStopsAtTheTopLimit) {
  std::vector<int> many(20);
  for (int i = 0; i < 20; ++i) many[size_t(i)] = i;
  show({many, many});
  layout->setScrollTrigerEdgeInsets({50, 0, 0, 0});
  view->setContentOffset({0, 12});
  window->layoutIfNeeded();
  auto finger = press({75, 112});  // the first item, 12 points scrolled away
  moveTo(finger, {75, 112}, {75, 97});
  ASSERT_EQ(layout->targetScrollDirection(), RQCollectionViewReorderableLayout::ScrollDirectionUp);
  for (int frame = 0; frame < 10 && layout->displayLink(); ++frame) advance(ui::DisplayLink::kFrameInterval);
  EXPECT_FALSE(layout->displayLink());
  advance(0.07);
  EXPECT_EQ(view->contentOffset().y, -view->contentInset().top);
  window->touchRouter().touchEnded(finger, {75, 97});
  advance(0.31);
}

TEST_F(RQReorderableLayoutTest, TheDelegatesInsetsBecomeTheSectionInset) {
  class Insets : public RQCollectionViewReorderableLayoutDelegate {
   public:
    bool answers(ReorderOp op) const override { return op == ReorderOp::AutoScrollTrigerEdgeInsets; }
    ui::EdgeInsets autoScrollTrigerEdgeInsets(ui::CollectionView&) override { return {5, 6, 7, 8}; }
  };
  auto insets = std::make_shared<Insets>();
  show({{1}});
  layout->setDelegate(insets);
  layout->setScrollTrigerEdgeInsets({40, 0, 40, 0});
  layout->invalidateLayout();
  window->layoutIfNeeded();
  EXPECT_EQ(layout->sectionInset(), (ui::EdgeInsets{5, 6, 7, 8}));
  EXPECT_EQ(layout->scrollTrigerEdgeInsets(), (ui::EdgeInsets{40, 0, 40, 0}));
}

}  // namespace
