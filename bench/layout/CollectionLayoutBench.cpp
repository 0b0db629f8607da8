// A collection-view layout's preparation over 10,000 items in 100 sections: the calculation and
// the attributes objects the collection view reads.
#include <benchmark/benchmark.h>

#include "RQCollectionViewLayout.h"
#include "ui/CollectionView.h"

namespace {

// Supplies a fixed grid of sections and cell sizes to a collection-view layout and times
// prepareLayout() alone. The layout is configured and given to a collection view once, before the
// loop.
class Grid : public RQCollectionViewLayoutDelegate {
 public:
  bool answers(Op op) const override {
    return op == Op::NumberOfSections || op == Op::NumberOfItems || op == Op::SizeForCell;
  }
  int64_t layoutNumberOfSection(RQCollectionViewLayout&) override { return 100; }
  int64_t numberOfItemsForSection(RQCollectionViewLayout&, int64_t) override { return 100; }
  ui::Size sizeForCellAtIndexPath(RQCollectionViewLayout&, const ui::IndexPath& ip) override {
    // Widths cycle through 40, 50 and 60 by item: item 4 gives 40 + 1 * 10 = 50.
    return {double(40 + ip.item % 3 * 10), 40};
  }
};

void BM_CollectionLayoutPrepare(benchmark::State& state) {
  auto grid = std::make_shared<Grid>();
  auto layout = RQCollectionViewLayout::make();
  layout->setDelegate(grid);
  layout->setLayoutDirection(1);
  layout->setLineBreak(true);
  layout->setAbsoluteSize(true);
  layout->setItemSpace(8);
  layout->setLineSpacing(8);
  auto view = ui::CollectionView::make({0, 0, 375, 812}, layout);
  for (auto _ : state) layout->prepareLayout();
  // 10000 is the delegate's 100 sections times 100 items; change it with them.
  state.SetItemsProcessed(state.iterations() * 10000);
  // A rate inverted is time per item: 2 ms for each preparation would show as 200 ns.
  state.counters["per_item"] =
      benchmark::Counter(double(state.iterations()) * 10000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CollectionLayoutPrepare)->Unit(benchmark::kMicrosecond);

}  // namespace
