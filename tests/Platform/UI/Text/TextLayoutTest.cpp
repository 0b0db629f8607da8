// Layouts on the fixed metrics: every figure below follows from 0.5 s per Latin character,
// 1.0 s per CJK character, ascent 0.8 s and descent 0.2 s.
#include <gtest/gtest.h>

#include "ui/TextEngine.h"
#include "ui/TextLayout.h"

namespace {

ui::AttributedString text(const std::string& s, double size = 10) {
  ui::TextAttributes a;
  a.font = ui::Font::systemFont(size);
  return ui::AttributedString(s, a);
}

std::vector<std::string> lineTexts(const ui::TextLayout& layout) {
  std::vector<std::string> out;
  for (const auto& l : layout.lines()) out.push_back(layout.text().substringUTF8(l.range));
  return out;
}

// A baseline grid from one font size, the way the binding screens place their rows.
class GridModifier : public ui::TextLinePositionModifier {
 public:
  double size = 15, paddingTop = 0, ascent = 0.86, lineHeight = 1.34;
  void modifyLines(std::vector<ui::TextLine>& lines, const ui::AttributedString&,
                   const ui::TextContainer&) const override {
    for (auto& l : lines) l.position.y = paddingTop + size * ascent + double(l.row) * size * lineHeight;
  }
  std::shared_ptr<ui::TextLinePositionModifier> copy() const override { return std::make_shared<GridModifier>(*this); }
};

class TextLayoutTest : public ::testing::Test {
 protected:
  ui::ScopedTextEngine engine{ui::TextEngine::fixedMetrics()};
};

}  // namespace

TEST_F(TextLayoutTest, OneLineInAnUnboundedContainer) {
  auto layout = ui::TextLayout::layout(ui::TextContainer::unbounded(), text("Hello你好"));
  ASSERT_EQ(layout->rowCount(), 1u);
  const auto& line = layout->lines()[0];
  EXPECT_EQ(line.width, 45);  // 5 x 5 + 2 x 10
  EXPECT_EQ(line.position, (ui::Point{0, 8}));
  EXPECT_EQ(layout->textBoundingRect(), (ui::Rect{0, 0, 45, 10}));
  EXPECT_EQ(layout->textBoundingSize(), (ui::Size{45, 10}));
  EXPECT_EQ(layout->visibleRange(), (ui::TextRange{0, 7}));
  EXPECT_EQ(line.caretOffsets, (std::vector<double>{0, 5, 10, 15, 20, 25, 35, 45}));
}

TEST_F(TextLayoutTest, LinesBreakBetweenWordsElseBetweenCharacters) {
  struct Case {
    const char* text;
    double width;
    std::vector<std::string> lines;
  } cases[] = {
      {"aaaa bbbb cccc", 40, {"aaaa ", "bbbb ", "cccc"}},
      {"aaaa bbbb cccc", 20, {"aaaa ", "bbbb ", "cccc"}},  // the space hangs past the edge
      {"abcdefghij", 22, {"abcd", "efgh", "ij"}},
      {"你好世界", 25, {"你好", "世界"}},
      {"ab\ncd", 1000, {"ab\n", "cd"}},
      {"ab\r\n\ncd\n", 1000, {"ab\r\n", "\n", "cd\n"}},
      {"", 100, {}},
  };
  for (const auto& c : cases) {
    auto layout = ui::TextLayout::layout(ui::Size{c.width, ui::TextContainer::kUnbounded}, text(c.text));
    EXPECT_EQ(lineTexts(*layout), c.lines) << c.text << " in " << c.width;
  }
  auto wrapped = ui::TextLayout::layout(ui::Size{20, ui::TextContainer::kUnbounded}, text("aaaa bbbb cccc"));
  EXPECT_EQ(wrapped->lines()[0].width, 20);  // the hanging space takes no width
  EXPECT_EQ(wrapped->lines()[2].position.y, 28);
  EXPECT_EQ(wrapped->textBoundingRect(), (ui::Rect{0, 0, 20, 30}));
}

TEST_F(TextLayoutTest, RowLimitAndHeightLimitShortenTheVisibleRange) {
  ui::TextContainer rows(ui::Size{22, ui::TextContainer::kUnbounded});
  rows.setMaximumNumberOfRows(2);
  auto byRows = ui::TextLayout::layout(rows, text("abcdefghij"));
  EXPECT_EQ(byRows->rowCount(), 2u);
  EXPECT_EQ(byRows->visibleRange(), (ui::TextRange{0, 8}));
  EXPECT_EQ(byRows->truncatedLine(), nullptr);  // no truncation asked for

  auto byHeight = ui::TextLayout::layout(ui::Size{22, 25}, text("abcdefghij"));
  EXPECT_EQ(byHeight->rowCount(), 2u);
  auto none = ui::TextLayout::layout(ui::Size{22, 5}, text("abcdefghij"));
  EXPECT_EQ(none->rowCount(), 0u);
  EXPECT_EQ(none->visibleRange(), (ui::TextRange{0, 0}));
  EXPECT_EQ(none->textBoundingRect(), ui::Rect{});
}

TEST_F(TextLayoutTest, EndTruncationCutsTheLastRowToFitTheToken) {
  ui::TextContainer c(ui::Size{30, ui::TextContainer::kUnbounded});
  c.setMaximumNumberOfRows(1);
  c.setTruncationType(ui::TextTruncationType::End);
  auto layout = ui::TextLayout::layout(c, text("abcdefghij"));
  const ui::TextLine* cut = layout->truncatedLine();
  ASSERT_NE(cut, nullptr);
  // Four letters (20) and "…" (10, a character past U+0800) fill the 30 points.
  EXPECT_EQ(cut->width, 30);
  EXPECT_EQ(cut->caretOffsets[4], 20);
  EXPECT_EQ(cut->caretOffsets[6], 20);  // characters cut away sit where the token starts
  EXPECT_EQ(layout->visibleRange(), (ui::TextRange{0, 6}));

  // Text that fits is not truncated, and a custom token is used as given.
  EXPECT_EQ(ui::TextLayout::layout(c, text("abcdef"))->truncatedLine(), nullptr);
  c.setTruncationToken(text("."));
  auto dot = ui::TextLayout::layout(c, text("abcdefghij"));
  EXPECT_EQ(dot->truncatedLine()->caretOffsets[5], 25);  // five letters and the dot
}

TEST_F(TextLayoutTest, AlignmentPlacesLinesInTheWidth) {
  struct Case {
    ui::TextAlignment alignment;
    double width, x;
  } cases[] = {{ui::TextAlignment::Left, 100, 0},
               {ui::TextAlignment::Center, 100, 37.5},
               {ui::TextAlignment::Right, 100, 75},
               {ui::TextAlignment::Natural, 100, 0},
               // Unbounded: within the widest line ("aaaaaaa", 35).
               {ui::TextAlignment::Center, ui::TextContainer::kUnbounded, 5}};
  for (const auto& c : cases) {
    auto t = text("Hello\naaaaaaa");
    t.setAlignment(c.alignment);
    auto layout = ui::TextLayout::layout(ui::Size{c.width, ui::TextContainer::kUnbounded}, t);
    EXPECT_EQ(layout->lines()[0].position.x, c.x) << static_cast<int>(c.alignment) << " " << c.width;
  }
}

TEST_F(TextLayoutTest, BaselineOffsetAndMixedSizesShareOneBaseline) {
  auto co2 = text("CO", 12);
  ui::TextAttributes sub;
  sub.font = ui::Font::systemFont(7);
  co2.append("2", sub);
  auto temp = text("23", 36);
  temp.append(text("℃", 18));
  temp.setBaselineOffset(4, {2, 1});
  auto a = ui::TextLayout::layout(ui::TextContainer::unbounded(), co2);
  auto b = ui::TextLayout::layout(ui::TextContainer::unbounded(), temp);
  ASSERT_EQ(a->rowCount(), 1u);
  EXPECT_DOUBLE_EQ(a->lines()[0].ascent, 9.6);  // the 12-point letters
  EXPECT_DOUBLE_EQ(a->lines()[0].width, 15.5);
  EXPECT_DOUBLE_EQ(b->lines()[0].ascent, 28.8);  // 0.8 x 36 beats 0.8 x 18 + 4
  EXPECT_DOUBLE_EQ(b->lines()[0].descent, 7.2);
}

TEST_F(TextLayoutTest, LineModifierMovesBaselinesOnItsGrid) {
  auto modifier = std::make_shared<GridModifier>();
  ui::TextContainer c(ui::Size{22, ui::TextContainer::kUnbounded});
  c.setLinePositionModifier(modifier);
  modifier->size = 100;  // the container holds a copy
  auto layout = ui::TextLayout::layout(c, text("abcdef", 15));
  ASSERT_EQ(layout->rowCount(), 3u);  // 7.5 per letter: two letters to a 22-point row
  EXPECT_NEAR(layout->lines()[0].position.y, 12.9, 1e-9);
  EXPECT_NEAR(layout->lines()[1].position.y, 33.0, 1e-9);
  EXPECT_EQ(layout->lines()[0].position.x, 0);
  // The bounding rectangle follows the moved lines: its top is 12.9 - 12 (the ascent).
  EXPECT_NEAR(layout->textBoundingRect().y(), 0.9, 1e-9);
}

TEST_F(TextLayoutTest, RectForRangeSpansTheLinesItTouches) {
  auto layout = ui::TextLayout::layout(ui::Size{30, ui::TextContainer::kUnbounded}, text("aaaa bbbb"));
  ASSERT_EQ(layout->rowCount(), 2u);
  EXPECT_EQ(layout->rectForRange({1, 2}), (ui::Rect{5, 0, 10, 10}));
  EXPECT_EQ(layout->rectForRange({2, 5}), (ui::Rect{0, 0, 20, 20}));  // "aa " and "bb": both rows
  EXPECT_EQ(layout->rectForRange(layout->visibleRange()), layout->textBoundingRect());
  EXPECT_EQ(layout->rectForRange({50, 2}), ui::Rect{});
}
