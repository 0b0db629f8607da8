// Text on Pango with the kit's pinned fonts: relations that hold for any good shaping, and the
// faces each name resolves to.
#include <gtest/gtest.h>

#include <filesystem>

#include "Text/FontPinning.h"
#include "ui/Canvas.h"
#include "ui/TextEngine.h"
#include "ui/TextLayout.h"

namespace {

ui::AttributedString text(const std::string& s, const ui::Font& font = ui::Font{"PingFangSC-Regular", 14}) {
  ui::TextAttributes a;
  a.font = font;
  return ui::AttributedString(s, a);
}

std::shared_ptr<ui::TextLayout> unbounded(const ui::AttributedString& t) {
  return ui::TextLayout::layout(ui::TextContainer::unbounded(), t);
}

class PangoTextTest : public ::testing::Test {
 protected:
  ui::ScopedTextEngine engine{ui::TextEngine::pango()};
};

}  // namespace

TEST_F(PangoTextTest, FacesArePinnedToTheKitsFonts) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"PingFangSC-Regular", "NotoSansCJK-Regular.ttc"},
      {"PingFangSC-Semibold", "NotoSansCJK-Bold.ttc"},
      {"AppleSDGothicNeo-Regular", "NotoSansCJK-Regular.ttc"},
      {"AppleSDGothicNeo-Bold", "NotoSansCJK-Bold.ttc"},
      {"System", "NotoSansCJK-Regular.ttc"},
      {"System-Bold", "NotoSansCJK-Bold.ttc"},
      {"Helvetica", "DejaVuSans.ttf"},
      {"Helvetica-Bold", "DejaVuSans-Bold.ttf"},
      {"Helvetica-Light", "DejaVuSans.ttf"},
      {"Menlo", "DejaVuSansMono.ttf"},
      {"Courier", "DejaVuSansMono.ttf"},
      {"NoSuchFace-Regular", "NotoSansCJK-Regular.ttc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::path(ui::text::fontFileFor({c.name, 12})).filename(), c.file) << c.name;
}

TEST_F(PangoTextTest, LongerTextIsWiderAndBiggerTextIsTaller) {
  auto short1 = unbounded(text("设备"));
  auto long1 = unbounded(text("设备名称"));
  auto latin = unbounded(text("Lamp", {"Helvetica", 14}));
  auto latinLong = unbounded(text("Lamp 2", {"Helvetica", 14}));
  EXPECT_GT(long1->textBoundingRect().width(), short1->textBoundingRect().width() * 1.9);
  EXPECT_GT(latinLong->textBoundingRect().width(), latin->textBoundingRect().width());
  auto big = unbounded(text("设备", {"PingFangSC-Regular", 28}));
  EXPECT_NEAR(big->textBoundingRect().height(), short1->textBoundingRect().height() * 2, 0.5);
  // A CJK character is about one em wide.
  EXPECT_NEAR(short1->lines()[0].width, 28, 1);
}

TEST_F(PangoTextTest, TruncationEndsWithTheTokenAndFits) {
  ui::TextContainer c(ui::Size{100, ui::TextContainer::kUnbounded});
  c.setMaximumNumberOfRows(1);
  c.setTruncationType(ui::TextTruncationType::End);
  auto t = text("正在切换网络，如持续时间过长请手动连回 Home 网络");
  auto layout = ui::TextLayout::layout(c, t);
  const ui::TextLine* cut = layout->truncatedLine();
  ASSERT_NE(cut, nullptr);
  EXPECT_LE(cut->width, 100);
  EXPECT_GT(cut->width, 100 - 2 * 14);  // nothing more would have fitted before the token
  // The characters kept end where the token starts; the token fills the rest of the line.
  size_t kept = 0;
  while (kept + 1 < cut->caretOffsets.size() && cut->caretOffsets[kept + 1] > cut->caretOffsets[kept]) ++kept;
  EXPECT_GT(kept, 3u);
  EXPECT_LT(kept, cut->range.length);
  EXPECT_NEAR(cut->width - cut->caretOffsets[kept], 14, 3);  // "…" is about an em in the CJK face
}

TEST_F(PangoTextTest, RowLimitAndWidthLimit) {
  ui::TextContainer c(ui::Size{120, ui::TextContainer::kUnbounded});
  auto t = text("空空如也，去添加设备。空空如也，去添加设备。空空如也，去添加设备。");
  auto all = ui::TextLayout::layout(c, t);
  ASSERT_GE(all->rowCount(), 3u);
  for (const auto& l : all->lines()) EXPECT_LE(l.width, 120);
  EXPECT_EQ(all->visibleRange().length, t.length());
  c.setMaximumNumberOfRows(2);
  auto two = ui::TextLayout::layout(c, t);
  EXPECT_EQ(two->rowCount(), 2u);
  EXPECT_LT(two->visibleRange().length, t.length());
  EXPECT_GT(two->lines()[1].position.y, two->lines()[0].position.y);
}

TEST_F(PangoTextTest, RectOfARangeLiesInsideTheTextRect) {
  auto layout =
      ui::TextLayout::layout(ui::Size{80, ui::TextContainer::kUnbounded}, text("室外 PM2.5 空气 良好 湿度 45%"));
  ui::Rect all = layout->textBoundingRect();
  ui::Rect part = layout->rectForRange({3, 5});
  EXPECT_GT(part.width(), 0);
  EXPECT_GE(part.minX(), all.minX() - 1e-9);
  EXPECT_LE(part.maxX(), all.maxX() + 1e-9);
  EXPECT_GE(part.minY(), all.minY() - 1e-9);
  EXPECT_LE(part.maxY(), all.maxY() + 1e-9);
  EXPECT_EQ(layout->rectForRange(layout->visibleRange()), all);
}

// Latin and Chinese on one line stand on one baseline: the bottom of "H" (which sits on the
// baseline) and of "二" (whose lower stroke ends a little below it in CJK faces) are close, and
// both lie at the line's baseline.
TEST_F(PangoTextTest, LatinAndChineseShareTheBaseline) {
  auto t = text("HH", {"Helvetica", 40});
  t.append(text("二二", {"PingFangSC-Regular", 40}));
  auto layout = unbounded(t);
  ASSERT_EQ(layout->rowCount(), 1u);
  auto canvas = ui::Canvas::make({200, 80}, false, 1);
  layout->draw(*canvas, {0, 10});
  double baseline = 10 + layout->lines()[0].position.y;
  auto bottomOfInk = [&](double x0, double x1) {
    int bottom = -1;
    for (int y = 0; y < canvas->pixelHeight(); ++y)
      for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x)
        if (canvas->pixelAt(x, y).a > 128) bottom = y;
    return bottom;
  };
  double hEnd = layout->lines()[0].caretOffsets[2];
  int latin = bottomOfInk(0, hEnd), chinese = bottomOfInk(hEnd, layout->lines()[0].width);
  EXPECT_NEAR(latin, baseline, 1.5);
  EXPECT_NEAR(chinese, baseline, 0.15 * 40);
}

TEST_F(PangoTextTest, InvalidUtf8IsDrawnWithReplacementCharacters) {
  auto layout =
      unbounded(text("ab\xff\xfe"
                     "cd"));
  EXPECT_EQ(layout->visibleRange().length, 6u);
  EXPECT_GT(layout->lines()[0].width, unbounded(text("abcd"))->lines()[0].width);
}
