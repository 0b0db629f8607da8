// Matching URLs against a table of 500 routes: 10,000 URLs per iteration, reported per match.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "KZRouter.h"

namespace {

// 500 patterns over 25 modules: literal pages, pages with a placeholder and with a suffix placeholder.
void registerRoutes() {
  // The router is one shared instance, so its table is emptied first: both benchmarks, and
  // repeated calls of either by the library, then start from the same routes.
  KZRouter::sharedInstance().setRoutes({});
  for (int module = 0; module < 25; ++module) {
    std::string base = "kz://module" + std::to_string(module) + "/";
    // Each page number adds two patterns, so 25 modules x 10 pages x 2 make the 500 routes.
    for (int page = 0; page < 10; ++page) {
      KZRouter::registerURLPatternToHandler(base + "page" + std::to_string(page), [](const KZRouterParameters&) {});
      KZRouter::registerURLPatternToHandler(base + "item" + std::to_string(page) + "/:id",
                                            [](const KZRouterParameters&) {});
    }
  }
}

std::vector<std::string> urls() {
  std::vector<std::string> out;
  for (int i = 0; i < 10000; ++i) {
    std::string base = "kz://module" + std::to_string(i % 25) + "/";
    // The remainder by 3 picks a page, an item with a query, or an address that no pattern covers.
    // For i = 31 that is module6/item1/31?from=push&n=1, which fits item1/:id; for i = 32 it is
    // module7/missing/page2, a miss.
    switch (i % 3) {
      case 0: out.push_back(base + "page" + std::to_string(i % 10)); break;
      case 1: out.push_back(base + "item" + std::to_string(i % 10) + "/" + std::to_string(i) + "?from=push&n=1"); break;
      default: out.push_back(base + "missing/page" + std::to_string(i % 10)); break;
    }
  }
  return out;
}

void BM_RouterMatch(benchmark::State& state) {
  registerRoutes();
  const auto all = urls();
  auto& router = KZRouter::sharedInstance();
  for (auto _ : state) {
    for (const auto& url : all) benchmark::DoNotOptimize(router.extractParametersFromURL(url));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(all.size()));
  // The inverted rate is the time per match in seconds: 10,000 matches in 5 ms give 5e-7, or 500
  // ns.
  state.counters["ns_per_match"] = benchmark::Counter(double(state.iterations() * all.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RouterMatch)->Unit(benchmark::kMillisecond);

// The whole open road: escaping, matching, decoding and calling the handler.
void BM_RouterOpen(benchmark::State& state) {
  registerRoutes();
  const auto all = urls();
  for (auto _ : state) {
    // The handlers are empty, so the time is the router's own; the third of the addresses without
    // a route is timed too.
    for (const auto& url : all) KZRouter::openURL(url);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(all.size()));
  state.counters["ns_per_open"] = benchmark::Counter(double(state.iterations() * all.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RouterOpen)->Unit(benchmark::kMillisecond);

}  // namespace
