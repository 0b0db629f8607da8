// The step cell: its title's font and place by state, and the spinner and check mark it switches.
#include <gtest/gtest.h>

#include "Golden.h"
#include "KZSDKCheckCell.h"
#include "RectNear.h"
#include "ScreenFixture.h"
#include "platform/Clock.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/TextEngine.h"

namespace {

// Builds step cells 375 wide and one row high, sets title and state, then reads back label
// attributes, subviews and frames. The state picks both the title's style and which of two marks
// is present: the spinner while pending, the check mark when done. Expected frames are worked out
// for a row height of 45. One test reverses the order of state and frame, and the last compares
// two rendered rows with a stored picture.
class KZSDKCheckCellTest : public ScreenFixture {
 protected:
  std::shared_ptr<KZSDKCheckCell> cell() {
    auto c = KZSDKCheckCell::make("step");
    c->setFrame({0, 0, 375, ui::S(45)});
    return c;
  }
  platform::ManualClockGuard clock;
};

TEST_F(KZSDKCheckCellTest, TitleIsCentredInTheRowAndStyledByState) {
  // In place before the cell exists, so the title is measured with fixed character widths and the
  // expected frame holds whatever fonts are installed.
  ui::ScopedTextEngine fixed(ui::TextEngine::fixedMetrics());
  auto c = cell();
  EXPECT_EQ(c->selectionStyle(), ui::TableViewCell::SelectionStyle::None);
  c->setNowTitle(std::nullopt);
  // A missing title becomes three spaces rather than empty text.
  EXPECT_EQ(c->nowTitle(), "   ");
  c->setNowTitle("Wi-Fi");
  // Five characters of 6 points at 12 points; the line is 12 high.
  EXPECT_TRUE(rectNear(c->titleLabel()->frame(), {25, (45 - 12) / 2.0, 30, 12}));
  auto pending = c->titleLabel()->attributedText().attributesAt(0);
  // The pending style applies before setChecked has been called at all.
  EXPECT_EQ(pending.font, ui::Font::regular(12));
  EXPECT_EQ(pending.color, ui::Color::hex("CECECE"));
  // Changing the state restyles the title already there; it need not be set again.
  c->setChecked(true);
  auto done = c->titleLabel()->attributedText().attributesAt(0);
  EXPECT_EQ(done.font, ui::Font::semibold(12));
  EXPECT_EQ(done.color, ui::Color::hex("000000"));
}

TEST_F(KZSDKCheckCellTest, SwitchesBetweenSpinnerAndOneCheckMark) {
  auto c = cell();
  // A new cell has neither mark; the first setChecked call brings one, even when its value is
  // false.
  EXPECT_FALSE(c->checkImageView());
  EXPECT_FALSE(c->activityView());
  c->setChecked(false);
  auto spinner = c->activityView();
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_EQ(spinner->style(), ui::ActivityIndicator::Style::Gray);
  // 20 x 20: x = 375 - 25 - 20 - 2.5; y uses the width too: (45 - 20) / 2 + 2.5.
  EXPECT_EQ(spinner->frame(), (ui::Rect{327.5, 15, 20, 20}));

  c->setChecked(true);
  EXPECT_FALSE(c->activityView());
  // The test's own reference keeps the old spinner alive, which lets it check that the cell took
  // it out of the view tree and did not just forget it.
  EXPECT_FALSE(spinner->superview());
  auto mark = c->checkImageView();
  ASSERT_TRUE(mark);
  EXPECT_TRUE(mark->image());
  // The 25-point mark ends 25 from the right edge: x = 375 - 25 - 25 = 325, y = (45 - 25) / 2 =
  // 10.
  EXPECT_EQ(mark->frame(), (ui::Rect{325, 10, 25, 25}));
  c->setChecked(true);
  // Setting the same state twice keeps the existing mark; the count below shows that no second one
  // was stacked over it.
  EXPECT_EQ(c->checkImageView(), mark);
  size_t marks = 0;
  for (auto& v : c->subviews())
    if (std::dynamic_pointer_cast<ui::ImageView>(v)) ++marks;
  EXPECT_EQ(marks, 1u);

  c->setChecked(false);
  EXPECT_FALSE(c->checkImageView());
  EXPECT_FALSE(mark->superview());
  EXPECT_TRUE(c->activityView());
}

TEST_F(KZSDKCheckCellTest, MarksFollowAWidthGivenAfterTheState) {
  // A table sets the row's state first and its frame afterwards.
  for (bool checked : {false, true}) {
    auto c = KZSDKCheckCell::make("step");
    c->setChecked(checked);
    c->setFrame({0, 0, 375, ui::S(45)});
    // Runs the layout pass now; the marks were made before the cell had this width and must be
    // placed again.
    c->layoutIfNeeded();
    if (checked)
      EXPECT_EQ(c->checkImageView()->frame(), (ui::Rect{325, 10, 25, 25}));
    else
      EXPECT_EQ(c->activityView()->frame(), (ui::Rect{327.5, 15, 20, 20}));
  }
}

TEST_F(KZSDKCheckCellTest, PictureOfAPendingAndADoneStep) {
  auto host = ui::View::make({0, 0, 375, 2 * ui::S(45)});
  host->setBackgroundColor(ui::Color::white());
  auto pending = cell();
  pending->setNowTitle("正在搜索设备");
  pending->setChecked(false);
  auto done = cell();
  // Moves the second cell below the first, since cell() puts each one at the top.
  done->setFrame({0, ui::S(45), 375, ui::S(45)});
  done->setNowTitle("设备已连接网络");
  done->setChecked(true);
  host->addSubview(pending);
  host->addSubview(done);
  auto picture = ui::render(*host, 2);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(kztest::matchesGolden(*picture, "tests/KZCoreSDK/KZBase/KZUIBase/View/golden/check-cell.png"));
}

}  // namespace
