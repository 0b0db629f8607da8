// Label text: sizes on the fixed metrics, and where the rows land when drawn.
#include <gtest/gtest.h>

#include "ui/Canvas.h"
#include "ui/TextDrawing.h"
#include "ui/TextEngine.h"

namespace {
ui::AttributedString label(const std::string& s) {
  return ui::plainText(s, ui::Font::systemFont(10), ui::Color::black());
}
}  // namespace

TEST(TextDrawingTest, SizesInWholePointsWithinTheLimits) {
  ui::ScopedTextEngine engine(ui::TextEngine::fixedMetrics());
  constexpr double U = ui::TextContainer::kUnbounded;
  struct Case {
    const char* text;
    ui::Size limit;
    size_t lines;
    ui::Size size;
  } cases[] = {
      {"Hello", {U, U}, 1, {25, 10}},        {"你好世界", {U, U}, 0, {40, 10}}, {"abcdefghij", {22, U}, 0, {20, 30}},
      {"abcdefghij", {22, U}, 2, {20, 20}},   // the second row ends with "…"
      {"abcdefghij", {22, 15}, 0, {20, 10}},  // only one row fits the height
      {"abc", {U, U}, 1, {15, 10}},          {"", {U, U}, 1, {0, 0}},           {"a", {U, U}, 1, {5, 10}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::textSize(label(c.text), c.limit, c.lines), c.size) << c.text << " " << c.lines;
  auto odd = ui::plainText("abc", ui::Font::systemFont(11), ui::Color::black());
  EXPECT_EQ(ui::textSize(odd, {U, U}, 1), (ui::Size{17, 11}));  // 16.5 x 11, rounded up
}

TEST(TextDrawingTest, RowsAreCentredVerticallyAndCutToTheRectangle) {
  ui::ScopedTextEngine engine(ui::TextEngine::fixedMetrics());
  auto canvas = ui::Canvas::make({40, 40}, false, 1);
  // One row of 10 points in a 30-point-high box at y = 5: the row spans y 15...25, its boxes
  // (the fixed metrics' glyphs) from 0.1 below the top of the ascent to the baseline (y 23).
  ui::drawText(*canvas, label("ab"), {0, 5, 40, 30}, 1);
  EXPECT_EQ(canvas->pixelAt(1, 18).a, 255);
  EXPECT_EQ(canvas->pixelAt(1, 15).a, 0);
  EXPECT_EQ(canvas->pixelAt(1, 23).a, 0);
  // Three rows wanted in a box that holds two: the second ends with the token, nothing below it.
  auto tight = ui::Canvas::make({40, 40}, false, 1);
  ui::drawText(*tight, label("abcdefghij"), {0, 0, 22, 20}, 0);
  EXPECT_EQ(tight->pixelAt(16, 13).a, 255);  // "…" is one wide box from x 15.5 to 24.5... cut at 22
  int below = 0;
  for (int y = 20; y < 40; ++y)
    for (int x = 0; x < 40; ++x) below += tight->pixelAt(x, y).a;
  EXPECT_EQ(below, 0);
}
