/*
 * Drives controls in a test window, partly by real touches and partly by direct calls, and checks
 * the events, text and geometry that come out. Touches enter through the window's router or the
 * fixture's tap and drag, reach the control and leave it as events for targets and actions.
 * Targets are held weakly, so several tests drop one and expect silence. Text is measured with
 * fixed metrics, which makes sizes and frames simple arithmetic. The form test goes through the
 * driver instead, finding controls by the text they show.
 */
#include <gtest/gtest.h>

#include "UITestWindow.h"
#include "platform/NotificationCenter.h"
#include "ui/ActivityIndicator.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Canvas.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/TextEngine.h"
#include "ui/TextField.h"
#include "ui/testing/UiDriver.h"

using namespace ui;

namespace {

class ControlTest : public UITestWindow {
 protected:
  // A character is half the font size wide and a line is as high as the font size, as the expected
  // sizes show: five characters at 10 points measure 25 x 10.
  ScopedTextEngine engine{TextEngine::fixedMetrics()};
};

// A screen-like object that a control's target holds weakly.
struct Target {
  std::vector<std::string> events;
  void tapped(Button&) { events.push_back("tapped"); }
};

TEST_F(ControlTest, TouchesBecomeEventsForTheTargetsWhileTheyLive) {
  auto button = Button::make(Rect(100, 100, 80, 40));
  window->addSubview(button);
  auto target = std::make_shared<Target>();
  // The button must not keep the target alive, since the test later drops its own pointer and
  // expects the action to be skipped.
  button->addTarget(target, &Target::tapped, TouchUpInside);
  std::vector<uint32_t> seen;
  // An action without a target, so it goes on reporting after the target has gone.
  button->addAction([&](Control&, ControlEvent e) { seen.push_back(e); }, AllTouchEvents);

  auto id = window->touchRouter().touchBegan({120, 120});
  EXPECT_TRUE(button->isHighlighted());
  window->touchRouter().touchEnded(id, {120, 120});
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_EQ(target->events, std::vector<std::string>{"tapped"});
  EXPECT_EQ(seen, (std::vector<uint32_t>{TouchDown, TouchUpInside}));

  // Dragged far away before lifting: up outside, no tap.
  seen.clear();
  // The button ends at y = 140, so lifting at 400 is 260 points below it.
  drag({120, 120}, {120, 400}, 4, 0.2);
  // Just the last event is compared, because the drag also sends events on the way.
  EXPECT_EQ(seen.back(), TouchUpOutside);
  EXPECT_EQ(target->events.size(), 1u);

  // Within the slop of 70 points it still counts as inside.
  drag({120, 120}, {120, 200}, 4, 0.2);
  // Lifting at y = 200 is 60 points below the button's edge at 140, less than the slop, so a
  // second tap is counted.
  EXPECT_EQ(target->events.size(), 2u);

  // A gone target is skipped; a disabled control sends nothing.
  target.reset();
  tap({120, 120});
  button->setEnabled(false);
  // Clears what the previous tap recorded, so that anything found below must come from the
  // disabled button.
  seen.clear();
  tap({120, 120});
  EXPECT_TRUE(seen.empty());
}

TEST_F(ControlTest, RemovingATargetDropsItsActionsOnly) {
  // Never added to a window: sendActions() delivers without any touch.
  auto control = std::make_shared<Control>(Rect(0, 0, 10, 10));
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
  int calls = 0;
  // The two actions add 1 and 10, so the sum tells which of them ran.
  control->addTarget(
      a, [&](Control&, ControlEvent) { calls += 1; }, TouchUpInside);
  control->addTarget(
      b, [&](Control&, ControlEvent) { calls += 10; }, TouchUpInside | ValueChanged);
  // Targets are matched by address. The action of b listens for the same event and must survive.
  control->removeTarget(a.get(), TouchUpInside);
  control->sendActions(TouchUpInside);
  EXPECT_EQ(calls, 10);
  // A null target stands for all of them, so b's action goes too and the sum stays at 10.
  control->removeTarget(nullptr, AllEvents);
  control->sendActions(TouchUpInside | ValueChanged);
  EXPECT_EQ(calls, 10);
}

TEST_F(ControlTest, ATapRecogniserAroundAButtonLeavesItTheTap) {
  auto row = View::make(Rect(0, 0, 375, 100));
  auto button = Button::make(Rect(10, 10, 80, 40));
  row->addSubview(button);
  window->addSubview(row);
  int rowTaps = 0, buttonTaps = 0;
  auto tapRecognizer = std::make_shared<TapGestureRecognizer>();
  tapRecognizer->addTarget([&](GestureRecognizer&) { ++rowTaps; });
  row->addGestureRecognizer(tapRecognizer);
  button->addAction([&](Control&, ControlEvent) { ++buttonTaps; }, TouchUpInside);
  // This point is inside both the row and the button, and the button takes the tap. The next one,
  // at x = 300, hits the row alone.
  tap({20, 20});
  EXPECT_EQ(buttonTaps, 1);
  EXPECT_EQ(rowTaps, 0);
  tap({300, 50});
  EXPECT_EQ(rowTaps, 1);
}

TEST_F(ControlTest, ButtonShowsThePartsOfItsStateAndPlacesThemByInsetsAndAlignment) {
  auto button = Button::make(Rect(0, 0, 200, 40));
  button->setTitle("Go");  // 2 characters at 15 points: 15 x 15 with the fixed metrics
  button->setTitle("Stop", Highlighted);
  button->setTitleColor(Color::hex("FF0000"));
  // Reading falls back to the normal title for a state that has none of its own. Highlighted has
  // one, so it shows "Stop".
  EXPECT_EQ(button->title(Selected), "Go");  // no own title: the normal one
  button->setHighlighted(true);
  EXPECT_EQ(button->titleLabel()->text(), "Stop");
  // The colour was given for the normal state and serves the highlighted one by the same fallback.
  EXPECT_EQ(button->titleLabel()->textColor(), Color::hex("FF0000"));
  button->setHighlighted(false);
  auto image = Image::fromPixels(20, 10, std::vector<uint8_t>(20 * 10 * 4, 255));
  button->setImage(image);
  // The frames are worked out in layout, so it has to run before they are read. The pair starts at
  // (200 - 35) / 2 = 82.5, and each part is centred vertically by itself: (40 - 10) / 2 = 15 and
  // (40 - 15) / 2 = 12.5.
  button->layoutIfNeeded();
  // Image and title side by side, centred: 20 + 15 wide.
  EXPECT_EQ(button->imageView()->frame(), Rect(82.5, 15, 20, 10));
  EXPECT_EQ(button->titleLabel()->frame(), Rect(102.5, 12.5, 15, 15));
  button->contentHorizontalAlignment = ContentHorizontalAlignment::Left;
  button->setTitleEdgeInsets({0, 8, 0, -8});  // moved 8 right, same width
  button->layoutIfNeeded();
  // Aligned left, the image takes 0 to 20 and the title would start at 20. The inset moves it to
  // 28.
  EXPECT_EQ(button->titleLabel()->frame(), Rect(28, 12.5, 15, 15));
  // 20 + 15 wide and as high as the taller part. The insets of 8 and -8 cancel out.
  EXPECT_EQ(button->sizeThatFits({}), (Size{35, 15}));
  EXPECT_EQ(button->visibleText(), "Go");
}

TEST_F(ControlTest, LabelSizesToItsTextAndAbsentDiffersFromEmpty) {
  auto label = Label::make(Rect(10, 20, 0, 0));
  // A label that was never given text reports none, and an empty string must not be turned into
  // that.
  EXPECT_EQ(label->text(), std::nullopt);
  label->setText("");
  EXPECT_EQ(label->text(), "");
  label->setFont(Font::systemFont(10));
  label->setText("Hello");
  label->sizeToFit();
  EXPECT_EQ(label->frame(), Rect(10, 20, 25, 10));  // the origin stays
  label->setNumberOfLines(0);
  // Three characters of 5 points fit in a width of 15, so the five letters need two rows of 10.
  // The row limit has to be lifted first.
  EXPECT_EQ(label->sizeThatFits({15, 1000}), (Size{15, 20}));  // broken into two rows
}

TEST_F(ControlTest, TextFieldEditsThroughTheDelegateAndTellsEveryChange) {
  // Records the proposed edits, including those it refuses, and turns down just the text "x".
  // Return ends the editing from inside the callback.
  struct Delegate : TextFieldDelegate {
    bool mayBegin = true, returns = false;
    std::vector<std::pair<TextFieldRange, std::string>> changes;
    bool textFieldShouldBeginEditing(TextField&) override { return mayBegin; }
    bool textFieldShouldChangeCharacters(TextField&, TextFieldRange r, const std::string& s) override {
      changes.emplace_back(r, s);
      return s != "x";
    }
    bool textFieldShouldReturn(TextField& f) override {
      f.resignFirstResponder();
      return returns;
    }
  };
  auto field = TextField::make(Rect(20, 100, 300, 40));
  window->addSubview(field);
  auto delegate = std::make_shared<Delegate>();
  field->setDelegate(delegate);
  EXPECT_EQ(field->text(), std::nullopt);
  int notices = 0;
  const void* noticeObject = nullptr;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(kTextFieldTextDidChangeNotification,
                                                                         [&](const platform::Notification& n) {
                                                                           ++notices;
                                                                           noticeObject = n.object;
                                                                         });

  // First a refusal, then permission, with the same tap: the field must ask again each time.
  delegate->mayBegin = false;
  tap({50, 120});
  EXPECT_FALSE(field->isEditing());
  delegate->mayBegin = true;
  tap({50, 120});
  ASSERT_TRUE(field->isFirstResponder());
  EXPECT_EQ(window->firstResponder(), field);

  field->insertText("a");
  field->insertText("😀");  // one character, two UTF-16 units
  field->insertText("x");  // refused by the delegate
  field->deleteBackward();
  EXPECT_EQ(field->text(), "a");
  // Edits are numbered from 0, so this is the refused "x". It would go in at 3, after one unit for
  // the letter and two for the emoji.
  EXPECT_EQ(delegate->changes[2].first, (TextFieldRange{3, 0}));
  EXPECT_EQ(delegate->changes[3].first, (TextFieldRange{1, 2}));  // the emoji goes whole
  // Two insertions and one deletion. The refused "x" changed no text and sends no notice.
  EXPECT_EQ(notices, 3);
  EXPECT_EQ(noticeObject, field.get());

  field->setSecureTextEntry(true);  // switched while shown: the text stays
  EXPECT_EQ(field->text(), "a");
  EXPECT_EQ(field->visibleText(), "\u2022");

  // A line break goes to textFieldShouldReturn instead of into the text, so the count of notices
  // is still 3 below.
  field->insertText("\n");
  EXPECT_FALSE(field->isEditing());  // the delegate resigned it
  field->setText(std::nullopt);
  EXPECT_EQ(field->text(), std::nullopt);
  EXPECT_EQ(notices, 3);  // text set by code tells no one
  // The observer writes to local variables by reference, so it must be gone before they are.
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ControlTest, TheDriverFillsAFormThroughTheFieldAndTheButton) {
  ui::testing::UiDriver driver(window);
  auto field = TextField::make(Rect(20, 100, 300, 40));
  field->setPlaceholder("自定义名称");
  window->addSubview(field);
  auto done = Button::make(Rect(20, 200, 100, 40));
  done->setTitle("完   成");
  window->addSubview(done);
  std::optional<std::string> sent;
  // The text is read when the button is tapped, so it includes the deletions.
  done->addAction([&](Control&, ControlEvent) { sent = field->text(); }, TouchUpInside);
  EXPECT_FALSE(driver.type("x"));  // nothing takes the keys yet
  // An empty field shows its placeholder, which is how the driver finds it. The tap also gives it
  // the keys.
  ASSERT_TRUE(driver.tap("自定义名称"));
  EXPECT_TRUE(driver.type("客厅灯 1"));
  // Removes the digit and the space before it.
  EXPECT_TRUE(driver.deleteBackward(2));
  EXPECT_TRUE(driver.pressReturn());
  ASSERT_TRUE(driver.tap("完   成"));
  EXPECT_EQ(sent, "客厅灯");
}

TEST_F(ControlTest, ImageViewTakesItsImagesSizeAndTintsTemplates) {
  // A 4 x 2 white image at scale 2: 2 x 1 points.
  auto image = Image::fromPixels(4, 2, std::vector<uint8_t>(4 * 2 * 4, 255), 2);
  auto view = ImageView::make(image);
  EXPECT_EQ(view->frame(), Rect(0, 0, 2, 1));
  // Made one point taller than the image, so that a row is left over to show that nothing is
  // stretched.
  view->setFrame({0, 0, 2, 2});
  view->setContentMode(ContentMode::TopLeft);
  view->setTintColor(Color::hex("00FF00"));
  // As a template the white image gives just its shape, and the tint set above gives the colour.
  view->setImage(image->withRenderingMode(ImageRenderingMode::AlwaysTemplate));
  auto canvas = Canvas::make({2, 2});
  view->draw(*canvas, view->bounds());
  EXPECT_EQ(canvas->pixelAt(0, 0), (Image::Pixel{0, 255, 0, 255}));  // B, G, R, A: green
  EXPECT_EQ(canvas->pixelAt(0, 1).a, 0);                             // top left, at its own size
}

TEST_F(ControlTest, ActivityIndicatorSizesByStyleAndHidesWhenStopped) {
  auto gray = ActivityIndicator::make(ActivityIndicator::Style::Gray);
  EXPECT_EQ(gray->bounds().size, (Size{20, 20}));
  // Hidden from the start, because it is not animating yet.
  EXPECT_TRUE(gray->isHidden());
  gray->startAnimating();
  EXPECT_FALSE(gray->isHidden());
  gray->stopAnimating();
  EXPECT_TRUE(gray->isHidden());
  gray->setHidesWhenStopped(false);
  // Turning the option off brings back an indicator that is already stopped, without a new start.
  EXPECT_FALSE(gray->isHidden());
  EXPECT_EQ(ActivityIndicator::make(ActivityIndicator::Style::WhiteLarge)->bounds().size, (Size{37, 37}));
}

TEST_F(ControlTest, BarButtonItemCallsItsActionWhileItsTargetLives) {
  auto item = BarButtonItem::withTitle("完成");
  auto target = std::make_shared<int>(0);
  int calls = 0;
  item->setTarget(target, [&](BarButtonItem&) { ++calls; });
  // Of the three calls this alone counts: the second finds the item disabled and the third finds
  // its target gone.
  item->performAction();
  item->enabled = false;
  item->performAction();
  item->enabled = true;
  target.reset();
  item->performAction();
  EXPECT_EQ(calls, 1);
  item->setTitlePositionAdjustment({7, 0});
  EXPECT_EQ(item->titlePositionAdjustment(), (Size{7, 0}));
}

}  // namespace
