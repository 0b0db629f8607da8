// The home top bar: the title, spinner and arrow follow the link state; three taps.
#include "KZHomeNavFuncView.h"

#include "HomeViewFixture.h"
#include "ui/ActivityIndicator.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/RichLabel.h"

namespace {

// Each tap adds a name to taps and its sender to elements at the same index, so a test can check
// the order and the origin together.
class TapRecorder : public KZHomeNavFuncViewDelegate {
 public:
  bool answersAll = true;
  std::vector<std::string> taps;
  std::vector<std::shared_ptr<ui::View>> elements;
  // With answersAll off, only the add op is answered, which lets a test see what the bar does when
  // its delegate declines the other two.
  bool answers(Op op) const override { return answersAll || op == Op::DidClickAddBtn; }
  void navFuncViewDidClickMsgBtn(const std::shared_ptr<ui::View>& v) override { record("msg", v); }
  void navFuncViewDidClickAddBtn(const std::shared_ptr<ui::View>& v) override { record("add", v); }
  void navFuncViewDidClickHomeChoose(const std::shared_ptr<ui::View>& v) override { record("home", v); }
  void record(const char* what, const std::shared_ptr<ui::View>& v) {
    taps.push_back(what);
    elements.push_back(v);
  }
};

// The bar sits at y = S, just below the status bar. Frames of its parts are relative to the bar,
// while tap points need S added.
class NavFuncViewTest : public HomeViewFixture {
 protected:
  void SetUp() override {
    HomeViewFixture::SetUp();
    S = ui::Application::shared().statusBarHeight();
    bar = KZHomeNavFuncView::make({0, S, 375, 44});
    show(bar);
  }
  // The lambda copies status, so the source stays valid after this call returns. The tests then
  // call updateDeviceControllerStatus() or restyle the bar before they check what it shows.
  void setLinkStatus(int64_t status) {
    bar->setLinkStatusSource([status] { return status; });
  }
  // A label without visible text yields "", so a comparison fails plainly instead of reading an
  // empty optional.
  std::string title() const { return bar->homeLabel()->visibleText().value_or(""); }

  double S = 0;
  std::shared_ptr<KZHomeNavFuncView> bar;
};

// The states run 0, 1, -1, 2. The unknown state comes after 1 because a spinning indicator and the
// short title would reveal a fallback to either of the other looks.
TEST_F(NavFuncViewTest, TitleSpinnerAndArrowFollowTheLinkState) {
  // From -S with height S + 44 the strip ends at 44, the bar's own lower edge.
  EXPECT_EQ(bar->bgView()->frame(), ui::Rect(0, -S, 375, S + 44)) << "the strip reaches under the status bar";
  // The chooser takes the left third of the bar: 375 / 3 = 125.
  EXPECT_EQ(bar->homeCon()->frame(), ui::Rect(0, 0, 125, 44));
  EXPECT_FALSE(bar->textColor());

  // A new bar reads the shared controller, whose link is down.
  EXPECT_EQ(title(), "我的家(未连接)");
  setLinkStatus(0);
  bar->updateDeviceControllerStatus();
  EXPECT_EQ(title(), "我的家(未连接)");
  auto wide = bar->homeLabel()->frame();
  EXPECT_EQ(wide.x(), 15);
  // The title is centred in the 44 high bar: a label 20 high would start at y = 12.
  EXPECT_DOUBLE_EQ(wide.y(), (44 - wide.height()) / 2);
  EXPECT_FALSE(bar->activityIndicatorView()->isAnimating());
  EXPECT_TRUE(bar->activityIndicatorView()->isHidden());
  // With no spinner showing, the arrow is placed straight from the title's right edge.
  EXPECT_DOUBLE_EQ(bar->homeArrow()->frame().x(), wide.maxX() + 10);
  EXPECT_EQ(bar->homeArrow()->frame().size, (ui::Size{11, 8}));

  setLinkStatus(1);
  bar->updateDeviceControllerStatus();
  EXPECT_EQ(title(), "我的家");
  auto narrow = bar->homeLabel()->frame();
  // The label must shrink with the shorter title, since the spinner and the arrow are placed from
  // its right edge.
  EXPECT_LT(narrow.width(), wide.width());
  auto spinner = bar->activityIndicatorView()->frame();
  EXPECT_TRUE(bar->activityIndicatorView()->isAnimating());
  // The row is title, 5, spinner, 10, arrow. If the title ended at 65 and the spinner were 20
  // wide, the spinner would start at 70 and the arrow at 100.
  EXPECT_DOUBLE_EQ(spinner.x(), narrow.maxX() + 5);
  EXPECT_DOUBLE_EQ(bar->homeArrow()->frame().x(), spinner.maxX() + 10);

  // An unknown state (-1) leaves everything as it was.
  setLinkStatus(-1);
  bar->updateDeviceControllerStatus();
  EXPECT_EQ(title(), "我的家");
  EXPECT_TRUE(bar->activityIndicatorView()->isAnimating());

  setLinkStatus(2);
  bar->updateDeviceControllerStatus();
  EXPECT_EQ(title(), "我的家");
  EXPECT_FALSE(bar->activityIndicatorView()->isAnimating());
  // Once the spinner stops, its room is given up and the arrow moves back to 10 beside the title.
  EXPECT_DOUBLE_EQ(bar->homeArrow()->frame().x(), bar->homeLabel()->frame().maxX() + 10);
  EXPECT_EQ(bar->homeCon()->frame(), ui::Rect(0, 0, 125, 44)) << "the chooser keeps its size";
}

// The colour has to reach the title, arrow and spinner, and it has to outlast later status
// changes.
TEST_F(NavFuncViewTest, StyleColourTintsEverythingAndKeepsTheStatusText) {
  setLinkStatus(0);
  auto dark = ui::Color::hex("#1E2539");
  bar->updateStyleWithColor(dark);
  EXPECT_EQ(title(), "我的家(未连接)");
  EXPECT_EQ(bar->textColor(), dark);
  // The title's colour is carried by its attributed text, so it is read from the attributes of the
  // first character.
  EXPECT_EQ(bar->homeLabel()->attributedText().attributesAt(0).color, dark);
  EXPECT_EQ(bar->homeArrow()->tintColor(), dark);
  // This has to be an assertion that stops the test, because the next line dereferences the image.
  ASSERT_TRUE(bar->homeArrow()->image());
  EXPECT_TRUE(bar->homeArrow()->image()->isTemplate());
  EXPECT_EQ(bar->activityIndicatorView()->color(), dark);
  // A status change keeps the colour.
  setLinkStatus(2);
  bar->updateDeviceControllerStatus();
  EXPECT_EQ(bar->homeLabel()->attributedText().attributesAt(0).color, dark);

  bar->setBackgroundColor(ui::Color::hex("#1E2539").withAlpha(0.5));
  // The qualified call reads the base class's own colour and bypasses any override in the bar.
  EXPECT_FALSE(bar->View::backgroundColor()) << "only the strip takes the colour";
  EXPECT_TRUE(bar->bgView()->backgroundColor());

  // The pictures use an opaque dark strip under white text, so the title and arrow stand out.
  bar->setBackgroundColor(ui::Color::hex("#1E2539"));
  bar->updateStyleWithColor(ui::Color::hex("FFFFFF"));
  setLinkStatus(0);
  bar->updateDeviceControllerStatus();
  picture(*bar, "top-bar-disconnected");
  setLinkStatus(1);
  bar->updateDeviceControllerStatus();
  picture(*bar, "top-bar-connecting");
}

TEST_F(NavFuncViewTest, TapsReachTheDelegateWithTheirElement) {
  auto recorder = std::make_shared<TapRecorder>();
  bar->setDelegate(recorder);
  // Half of the bar's 44 below its top edge, in window coordinates.
  const double y = S + 22;
  ASSERT_TRUE(driver_->tap(ui::Point{375 - 24, y}));  // add
  ASSERT_TRUE(driver_->tap(ui::Point{375 - 57, y}));  // messages
  // The title begins at 15 and the chooser ends at 125, so x = 120 tests the chooser's whole area;
  // the sender is homeCon, not the label.
  ASSERT_TRUE(driver_->tap(ui::Point{120, y}));       // beside the title, still in the left third
  // The size must be right before elements is indexed below.
  ASSERT_EQ(recorder->taps, (std::vector<std::string>{"add", "msg", "home"}));
  EXPECT_EQ(recorder->elements[0], bar->addBtn());
  EXPECT_EQ(recorder->elements[1], bar->msgBtn());
  EXPECT_EQ(recorder->elements[2], bar->homeCon());

  recorder->answersAll = false;  // answers only the add button
  // Only taps is cleared. elements keeps the first three senders, so the two lists no longer match
  // by index from here on.
  recorder->taps.clear();
  driver_->tap(ui::Point{375 - 57, y});
  driver_->tap(ui::Point{20, y});
  driver_->tap(ui::Point{375 - 24, y});
  EXPECT_EQ(recorder->taps, (std::vector<std::string>{"add"}));

  // This drops the test's own reference to the recorder. The tap must still succeed on the view
  // although no one hears of it.
  recorder.reset();  // a bar whose delegate is gone ignores taps
  EXPECT_TRUE(driver_->tap(ui::Point{20, y}));
}

}  // namespace
