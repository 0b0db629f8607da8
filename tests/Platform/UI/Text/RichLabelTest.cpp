// The rich-text label on the fixed metrics: laid out again in its own bounds when resized,
// keeping its container settings, and drawn in the middle of its height.
#include <gtest/gtest.h>

#include "ui/Render.h"
#include "ui/RichLabel.h"
#include "ui/TextEngine.h"

namespace {

ui::AttributedString text(const std::string& s, ui::TextAlignment alignment = ui::TextAlignment::Natural) {
  ui::TextAttributes a;
  a.font = ui::Font::systemFont(10);
  a.alignment = alignment;
  return ui::AttributedString(s, a);
}

// Moves every line down by a fixed amount.
class Lower : public ui::TextLinePositionModifier {
 public:
  explicit Lower(double by) : by_(by) {}
  void modifyLines(std::vector<ui::TextLine>& lines, const ui::AttributedString&,
                   const ui::TextContainer&) const override {
    for (auto& l : lines) l.position.y += by_;
  }
  std::shared_ptr<ui::TextLinePositionModifier> copy() const override { return std::make_shared<Lower>(by_); }

 private:
  double by_;
};

class RichLabelTest : public ::testing::Test {
 protected:
  ui::ScopedTextEngine engine{ui::TextEngine::fixedMetrics()};
};

}  // namespace

TEST_F(RichLabelTest, SizedToItsTextAndLaidOutAgainWhenResized) {
  // The screens' way: lay out without limits, size the label to the text's rectangle.
  auto layout = ui::TextLayout::layout(ui::TextContainer::unbounded(), text("设备", ui::TextAlignment::Center));
  auto label = ui::RichLabel::make();
  label->setTextLayout(layout);
  ui::Rect r = layout->textBoundingRect();
  label->setFrame({12, 20, r.width(), r.height() + std::max(r.y(), 0.0)});
  ASSERT_TRUE(label->textLayout());
  EXPECT_EQ(label->textLayout()->rowCount(), 1u);
  EXPECT_EQ(label->textLayout()->lines()[0].position.x, 0);
  EXPECT_EQ(label->visibleText(), "设备");

  // Wider: the centred text follows the label's middle.
  label->setFrame({12, 20, 60, 10});
  EXPECT_EQ(label->textLayout()->lines()[0].position.x, 20);
  EXPECT_EQ(label->textLayout()->container().size(), (ui::Size{60, 10}));
  // Same size again: the layout is kept.
  auto kept = label->textLayout();
  label->setFrame({0, 0, 60, 10});
  EXPECT_EQ(label->textLayout(), kept);
}

TEST_F(RichLabelTest, ContainerSettingsSurviveTheNewLayout) {
  ui::TextContainer c;
  c.setMaximumNumberOfRows(1);
  c.setTruncationType(ui::TextTruncationType::End);
  c.setLinePositionModifier(std::make_shared<Lower>(3));
  auto label = ui::RichLabel::make();
  label->setTextLayout(ui::TextLayout::layout(c, text("abcdefghij")));
  label->setFrame({0, 0, 30, 20});
  auto layout = label->textLayout();
  ASSERT_EQ(layout->rowCount(), 1u);
  EXPECT_NE(layout->truncatedLine(), nullptr);
  EXPECT_EQ(layout->lines()[0].position.y, 11);  // 8 + 3
  EXPECT_EQ(label->numberOfLines(), 1u);
}

TEST_F(RichLabelTest, SizeThatFitsAndAttributedText) {
  auto label = ui::RichLabel::make({0, 0, 22, 100});
  label->setAttributedText(text("abcdefghij"));
  EXPECT_EQ(label->textLayout()->rowCount(), 3u);  // four letters to a 22-point row
  EXPECT_EQ(label->sizeThatFits({22, 0}), (ui::Size{20, 30}));
  EXPECT_EQ(label->sizeThatFits({0, 0}), (ui::Size{50, 10}));
  label->setNumberOfLines(2);
  EXPECT_EQ(label->textLayout()->rowCount(), 2u);
  label->setAttributedText(ui::AttributedString());
  EXPECT_FALSE(label->textLayout());
  EXPECT_FALSE(label->visibleText());
}

TEST_F(RichLabelTest, TextSitsInTheMiddleOfTheHeight) {
  auto label = ui::RichLabel::make({0, 0, 20, 30});
  label->setAttributedText(text("a"));
  // One row of 10 points in 30: it spans y 10...20, the fixed metrics' box from 11 to 18.
  auto centred = ui::render(*label, 1);
  EXPECT_GT(centred->pixelAt(2, 15).a, 0);
  EXPECT_EQ(centred->pixelAt(2, 5).a, 0);
  label->setTextVerticalAlignment(ui::RichLabel::VerticalAlignment::Top);
  auto top = ui::render(*label, 1);
  EXPECT_GT(top->pixelAt(2, 5).a, 0);
  EXPECT_EQ(top->pixelAt(2, 15).a, 0);
}
