// Drawing benchmarks. A full frame of a 375 x 812 screen at scale 3 (a header over a gradient and
// twelve visible rows of rounded cards with a picture and CJK and Latin labels) rendered to a
// picture; the target is under 8 ms, half a 60 Hz frame (median of the repetitions, Release).
// Box blur of a 1080 x 1080 picture (three passes, as the blur utility runs it) in megapixels a
// second, beside the same blur written as a plain scalar loop.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ui/GradientLayer.h"
#include "ui/PixelFilters.h"
#include "ui/Render.h"
#include "ui/ResourceBundle.h"
#include "ui/RichLabel.h"
#include "ui/ScrollView.h"

namespace {

// Shows a picture fitted into its bounds (as an image view does).
class Picture : public ui::View {
 public:
  Picture(ui::Rect frame, std::shared_ptr<ui::Image> image) : View(frame), image_(std::move(image)) {}
  void draw(ui::Canvas& canvas, const ui::Rect& rect) override {
    if (image_) canvas.drawImage(*image_, ui::contentRect(ui::ContentMode::ScaleAspectFit, image_->size(), rect));
  }

 private:
  std::shared_ptr<ui::Image> image_;
};

std::shared_ptr<ui::RichLabel> label(ui::Point at, const std::string& text, double size, ui::Color color,
                                     const std::string& face = "PingFangSC-Regular") {
  ui::TextAttributes a;
  a.font = ui::Font{face, size};
  a.color = color;
  auto layout = ui::TextLayout::layout(ui::TextContainer::unbounded(), ui::AttributedString(text, a));
  auto l = ui::RichLabel::make();
  l->setTextLayout(layout);
  ui::Rect r = layout->textBoundingRect();
  l->setFrame({at.x, at.y, r.width(), r.height() + std::max(r.y(), 0.0)});
  return l;
}

std::shared_ptr<ui::View> screen() {
  const ui::Color ink = ui::Color::hex("1E2539"), grey = ui::Color::hex("999999");
  auto root = ui::View::make({0, 0, 375, 812});
  root->setBackgroundColor(ui::Color::hex("F3F6FA"));
  auto header = ui::View::make({0, 0, 375, 140});
  auto gradient = ui::GradientLayer::make();
  gradient->setFrame(header->bounds());
  gradient->setColors({ui::Color::hex("5B6272"), ui::Color::hex("8A909C")});
  header->layer()->addSublayer(gradient);
  header->addSubview(label({15, 54}, "您好！", 24, ui::Color::white(), "PingFangSC-Semibold"));
  header->addSubview(label({15, 92}, "室外 23℃  PM2.5 35  空气 良", 12, ui::Color::white()));
  root->addSubview(header);

  auto table = ui::ScrollView::make({0, 140, 375, 672});
  // The benchmark links the kit's code statically: name the bundle the build made.
  ui::ResourceBundle::setLibraryFolder("KZCoreSDK", KZ_BINARY_DIR "/KZCoreSDK/KZCoreSDK/KZResource.bundle");
  auto check = ui::Image::named("check", ui::ResourceBundle::core(), 3);
  const char* names[] = {"客厅灯", "卧室空调", "Living room lamp", "智能插座", "加湿器", "Kitchen fan"};
  for (int i = 0; i < 12; ++i) {
    auto card = ui::View::make({10, 5 + i * 56.0, 355, 51});
    card->setBackgroundColor(ui::Color::white());
    card->layer()->setCornerRadius(10);
    card->setClipsToBounds(true);
    card->addSubview(std::make_shared<Picture>(ui::Rect{12, 13, 25, 25}, check));
    card->addSubview(label({48, 8}, names[i % 6], 15, ink));
    card->addSubview(label({48, 30}, "Online · 在线 · 80%", 11, grey, "Helvetica"));
    auto dot = ui::View::make({330, 21, 9, 9});
    dot->setBackgroundColor(ui::Color::hex("4CD964"));
    dot->layer()->setCornerRadius(4.5);
    card->addSubview(dot);
    table->addSubview(card);
  }
  table->setContentSize({375, 5 + 12 * 56.0});
  root->addSubview(table);
  return root;
}

void BM_ScreenFrame(benchmark::State& state) {
  auto root = screen();
  if (!ui::render(*root, 3)) state.SkipWithError("no picture");
  for (auto _ : state) {
    auto image = ui::render(*root, 3);
    benchmark::DoNotOptimize(image.get());
  }
}
BENCHMARK(BM_ScreenFrame)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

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
