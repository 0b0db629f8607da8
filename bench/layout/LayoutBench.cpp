// The layout calculator over 10,000 items in 100 sections; reported per layout and per item.
#include <benchmark/benchmark.h>

#include "RQLayout.h"

namespace {

// Feeds the layout calculator fixed counts and sizes through its delegate and times
// calculateAttributes() in two configurations. Both benchmarks share one run function, whose flag
// switches line breaking and absolute sizes together; everything else is the same for both.
class Grid : public RQLayoutDelegate {
 public:
  // Answers every operation but these two, so the header and footer sizes below are offered too.
  // An operation added to Op later would count as answered unless it is excluded here.
  bool answers(Op op) const override { return op != Op::AbsoluteSide && op != Op::FirstLineIndentation; }
  int64_t layoutNumberOfSection(RQLayout&) override { return 100; }
  int64_t numberOfItemsForSection(RQLayout&, int64_t) override { return 100; }
  ui::Size sizeForCellAtIndexPath(RQLayout&, const ui::IndexPath& ip) override {
    return {double(40 + ip.item % 3 * 10), 40};
  }
  ui::Size sizeForHeaderForSection(RQLayout&, int64_t) override { return {375, 30}; }
  ui::Size sizeForFooterForSection(RQLayout&, int64_t) override { return {375, 10}; }
};

void run(benchmark::State& state, bool lineBreak) {
  auto grid = std::make_shared<Grid>();
  RQLayout layout;
  layout.setDelegate(grid);
  layout.setLayoutDirection(1);
  layout.setContainerSize({375, 812});
  layout.setItemSpace(8);
  layout.setLineSpacing(8);
  layout.setLineBreak(lineBreak);
  layout.setAbsoluteSize(lineBreak);
  layout.setAlignCenter(true);
  // The result is handed to DoNotOptimize so that the compiler can't drop the calculation as
  // unused.
  for (auto _ : state) benchmark::DoNotOptimize(layout.calculateAttributes());
  state.SetItemsProcessed(state.iterations() * 10000);
  // Inverted rate, so time per item: 3 ms a layout over 10,000 items reads as 300 ns.
  state.counters["per_item"] =
      benchmark::Counter(double(state.iterations()) * 10000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Rows of scaled items, one line per section.
void BM_LayoutRows(benchmark::State& state) { run(state, false); }
// Absolute sizes wrapped into lines, then every line centred.
void BM_LayoutWrapped(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_LayoutRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutWrapped)->Unit(benchmark::kMicrosecond);

}  // namespace
