// A plain table of 500 rows, each a cell of ten views, scrolled from top to bottom in 16-point
// steps; each step sets the offset, lays the window out (cells leaving and coming in are reused
// and configured again) and hit-tests a point in the middle of the screen. The figure that counts
// is the median time of one step (target: under 1 ms in Release).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/Clock.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

// A row as the screens make them: a dot, a picture in a ring, a name, a detail line, a switch-like
// control with its knob, an arrow and a separator.
class Row : public ui::TableViewCell {
 public:
  using ui::TableViewCell::TableViewCell;
  void configure(int64_t row) {
    if (!name) build();
    name->setText("Device " + std::to_string(row));
    detail->setText(row % 2 ? "online" : "offline");
    dot->setBackgroundColor(row % 2 ? ui::Color::hex("1094e8") : ui::Color::hex("999999"));
  }

 private:
  void build() {
    auto content = contentView();
    dot = ui::View::make({15, 12, 5, 5});
    auto ring = ui::View::make({30, 12, 35, 35});
    auto picture = ui::ImageView::make(ui::Rect(36.5, 18.5, 22, 22));
    name = ui::Label::make({85, 10, 200, 20});
    detail = ui::Label::make({85, 32, 200, 16});
    auto track = ui::View::make({310, 20, 40, 20});
    auto knob = ui::View::make({5, 7, 6, 6});
    track->addSubview(knob);
    auto arrow = ui::ImageView::make(ui::Rect(355, 24, 8, 13));
    auto line = ui::View::make({0, 59, 375, 1});
    for (auto& v : {dot, ring, std::static_pointer_cast<ui::View>(picture), std::static_pointer_cast<ui::View>(name),
                    std::static_pointer_cast<ui::View>(detail), track, std::static_pointer_cast<ui::View>(arrow), line})
      content->addSubview(v);
  }
  std::shared_ptr<ui::View> dot;
  std::shared_ptr<ui::Label> name, detail;
};

class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  int64_t numberOfRowsInSection(ui::TableView&, int64_t) override { return 500; }
  std::shared_ptr<ui::TableViewCell> cellForRowAt(ui::TableView& table, ui::IndexPath ip) override {
    auto cell = std::static_pointer_cast<Row>(table.dequeueReusableCell("row", ip));
    cell->configure(ip.row());
    return cell;
  }
  std::optional<double> heightForRowAt(ui::TableView&, ui::IndexPath) override { return 60; }
};

void TableScrollStep(benchmark::State& state) {
  platform::ManualClockGuard clock;
  ui::Screen::main().setBounds({0, 0, 375, 667});
  auto window = ui::Window::make({0, 0, 375, 667});
  window->makeKeyAndVisible();
  auto rows = std::make_shared<Rows>();
  auto table = ui::TableView::make({0, 0, 375, 667});
  table->registerCell<Row>("row");
  table->setDataSource(rows);
  table->setDelegate(rows);
  window->addSubview(table);
  window->layoutIfNeeded();
  const double end = table->maximumContentOffset().y;

  std::vector<double> steps;
  size_t hits = 0;
  for (auto _ : state) {
    table->setContentOffset({0, 0});
    window->layoutIfNeeded();
    for (double y = 16; y <= end; y += 16) {
      auto start = std::chrono::steady_clock::now();
      table->setContentOffset({0, y});
      window->layoutIfNeeded();
      hits += window->hitTest({187, 333}) != nullptr;
      steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  benchmark::DoNotOptimize(hits);
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
  state.counters["median_step_ms"] = steps[steps.size() / 2];
  state.counters["steps_per_scroll"] = end / 16;
}

BENCHMARK(TableScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
