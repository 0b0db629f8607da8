// Drawing benchmarks. Box blur of a 1080 x 1080 picture (three passes, as the blur utility runs
// it) in megapixels a second, beside the same blur written as a plain scalar loop.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ui/PixelFilters.h"

namespace {

constexpr int kSide = 1080;

std::vector<uint8_t> noise() {
  std::vector<uint8_t> px(static_cast<size_t>(kSide) * kSide * 4);
  std::mt19937 rng(7);
  for (auto& v : px) v = static_cast<uint8_t>(rng());
  return px;
}

// The plain way: a horizontal and a vertical running sum per channel, each result divided.
__attribute__((optimize("no-tree-vectorize"))) void plainBox(const uint8_t* src, uint8_t* dst, int w, int h, int d) {
  const int r = d / 2;
  std::vector<uint32_t> rows(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int c = 0; c < 4; ++c) {
      uint32_t sum = 0;
      for (int i = -r; i <= r; ++i) sum += src[(static_cast<size_t>(y) * w + std::clamp(i, 0, w - 1)) * 4 + c];
      for (int x = 0; x < w; ++x) {
        rows[(static_cast<size_t>(y) * w + x) * 4 + c] = sum;
        sum += src[(static_cast<size_t>(y) * w + std::min(x + r + 1, w - 1)) * 4 + c];
        sum -= src[(static_cast<size_t>(y) * w + std::max(x - r, 0)) * 4 + c];
      }
    }
  const uint32_t area = static_cast<uint32_t>(d) * d;
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < 4; ++c) {
      uint32_t sum = 0;
      for (int i = -r; i <= r; ++i) sum += rows[(static_cast<size_t>(std::clamp(i, 0, h - 1)) * w + x) * 4 + c];
      for (int y = 0; y < h; ++y) {
        dst[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>((sum + area / 2) / area);
        sum += rows[(static_cast<size_t>(std::min(y + r + 1, h - 1)) * w + x) * 4 + c];
        sum -= rows[(static_cast<size_t>(std::max(y - r, 0)) * w + x) * 4 + c];
      }
    }
}

void report(benchmark::State& state) {
  double pixels = static_cast<double>(kSide) * kSide * static_cast<double>(state.iterations());
  state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

void BM_BoxBlur(benchmark::State& state) {
  const int d = static_cast<int>(state.range(0));
  auto a = noise();
  std::vector<uint8_t> b(a.size());
  ui::PixelBuffer pa{a.data(), kSide, kSide, kSide * 4}, pb{b.data(), kSide, kSide, kSide * 4};
  for (auto _ : state) {
    ui::boxConvolve(pa, pb, d, d);
    ui::boxConvolve(pb, pa, d, d);
    ui::boxConvolve(pa, pb, d, d);
    benchmark::DoNotOptimize(b.data());
  }
  report(state);
}

void BM_BoxBlurPlainScalar(benchmark::State& state) {
  const int d = static_cast<int>(state.range(0));
  auto a = noise();
  std::vector<uint8_t> b(a.size());
  for (auto _ : state) {
    plainBox(a.data(), b.data(), kSide, kSide, d);
    plainBox(b.data(), a.data(), kSide, kSide, d);
    plainBox(a.data(), b.data(), kSide, kSide, d);
    benchmark::DoNotOptimize(b.data());
  }
  report(state);
}

// Box sides of the blur utility: radius 1, 4 and 15 points at screen scale 3.
BENCHMARK(BM_BoxBlur)->Arg(7)->Arg(23)->Arg(85)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxBlurPlainScalar)->Arg(7)->Arg(23)->Arg(85)->Unit(benchmark::kMillisecond);

}  // namespace
