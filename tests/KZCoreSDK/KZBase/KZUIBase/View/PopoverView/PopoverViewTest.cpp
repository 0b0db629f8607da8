// The popover menu in a key window on the manual clock: where it opens, how wide it is with real
// text metrics, how it hides, and the order in which the delegate and the row's handler hear of it.
#include <gtest/gtest.h>

#include "Golden.h"
#include "PopoverView.h"
#include "ScreenFixture.h"
#include "platform/Clock.h"
#include "ui/Canvas.h"
#include "ui/Label.h"
#include "ui/Render.h"
#include "ui/TextEngine.h"
#include "ui/testing/UiDriver.h"

namespace {

// Writes the delegate calls into the same log as the row handlers, so one comparison checks the
// order across both. The log pointer must be set before a popover calls back; the fixture does so
// in SetUp.
class Recorder : public PopoverViewDelegate {
 public:
  std::vector<std::string>* log = nullptr;
  void popoverViewWillHide(PopoverView&) override { log->push_back("willHide"); }
  void popoverViewDidHide(PopoverView&) override { log->push_back("didHide"); }
};

std::shared_ptr<ui::Image> solidImage(double width, double height) {
  auto canvas = ui::Canvas::make({width, height}, false, 1);
  canvas->fillRect({0, 0, width, height}, ui::Color::hex("#1E2539"));
  return canvas->makeImage();
}

// Gives each test a window with a root screen, a driver and one log shared by the delegate and the
// handlers.
class PopoverViewTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    screen = std::make_shared<ui::ViewController>();
    window->setRootViewController(screen);
    driver = std::make_unique<ui::testing::UiDriver>(window);
    recorder->log = &log;
  }
  // Makes rows titled "item 0", "item 1" and so on, whose handlers log their index and title: row
  // 1 writes "handler 1 item 1". The handlers capture the fixture, so they must not run after it
  // is gone.
  std::vector<std::shared_ptr<PopoverAction>> actions(int count) {
    std::vector<std::shared_ptr<PopoverAction>> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
      list.push_back(PopoverAction::actionWithTitle("item " + std::to_string(i), [this, i](PopoverAction& a) {
        log.push_back("handler " + std::to_string(i) + " " + a.title());
      }));
    }
    return list;
  }
  std::shared_ptr<PopoverView> popover() {
    auto p = PopoverView::popoverView();
    p->setDelegate(recorder);
    return p;
  }
  // Looks at the direct parent only: the popover and its shade are expected to be children of the
  // window itself, not of the screen's view.
  bool inWindow(const std::shared_ptr<ui::View>& v) const { return v->superview() == window; }

  platform::ManualClockGuard clock;
  std::shared_ptr<ui::ViewController> screen;
  std::unique_ptr<ui::testing::UiDriver> driver;
  std::vector<std::string> log;
  // Declared after the log it points into, so the fixture lets go of the recorder before the log
  // is destroyed.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(PopoverViewTest, EmptyListShowsASmallBoxThatGrowsIn) {
  auto p = popover();
  p->showToPoint({200, 100}, {});
  EXPECT_TRUE(inWindow(p));
  EXPECT_TRUE(inWindow(p->shadeView()));
  EXPECT_EQ(p->shadeView()->frame(), window->bounds());
  // With no rows the box is 150 by 20. It is centred on the point, 200 - 150 / 2 = 125, and opens
  // downward from y = 100.
  EXPECT_EQ(p->frame(), (ui::Rect{125, 100, 150, 20}));
  // It starts at a hundredth of its size and the shade at alpha 0; after 0.1 s both are there.
  EXPECT_NEAR(p->layer()->presentationTransform().a, 0.01, 1e-9);
  // The manual clock stands still until moved, so the whole show time has to be advanced before
  // the end state can be seen.
  driver->advance(PopoverView::kShowSeconds);
  EXPECT_NEAR(p->layer()->presentationTransform().a, 1, 1e-9);
  EXPECT_NEAR(p->shadeView()->layer()->presentationOpacity(), 1, 1e-9);
}

TEST_F(PopoverViewTest, OpensAboveViewsInTheLowerHalfAndBelowTheOthers) {
  auto low = ui::View::make({100, 500, 40, 20});
  auto high = ui::View::make({100, 60, 40, 20});
  screen->view()->addSubview(low);
  screen->view()->addSubview(high);
  auto above = popover();
  // There are 500 points above this view and 147 below, so the menu opens upward and ends 5 points
  // above it, at 495. Two rows of 36 give the height of 72.
  above->showToView(low, actions(2));
  EXPECT_FALSE(above->isUpward());
  EXPECT_DOUBLE_EQ(above->frame().maxY(), 495);
  EXPECT_DOUBLE_EQ(above->frame().height(), 72);
  auto below = popover();
  below->showToView(high, actions(2));
  EXPECT_TRUE(below->isUpward());
  // The view ends at 60 + 20 = 80, and the menu starts 5 points lower.
  EXPECT_DOUBLE_EQ(below->frame().minY(), 85);
  // A view outside any tree is placed by its own frame, without a crash.
  auto loose = ui::View::make({10, 600, 20, 20});
  auto third = popover();
  third->showToView(loose, actions(1));
  EXPECT_FALSE(third->isUpward());
}

TEST_F(PopoverViewTest, WidthComesFromTheTitlesAndImages) {
  ui::ScopedTextEngine fixed(ui::TextEngine::fixedMetrics());
  auto p = popover();
  // "item 0" is 6 characters of 7.5 points at 15 points: 45, plus 30 of margins.
  p->showToPoint({200, 100}, actions(1));
  EXPECT_DOUBLE_EQ(p->frame().width(), 75);
  auto withImage = popover();
  withImage->showToPoint({200, 100}, {PopoverAction::actionWithImage(solidImage(40, 60), std::nullopt, nullptr)});
  // A missing title is stored as an empty string, so it adds no width and the row counts only its
  // image and margins.
  EXPECT_EQ(withImage->actions()[0]->title(), "");
  // The image is 60 high and is counted as scaled to 30, which halves its width from 40 to 20.
  EXPECT_DOUBLE_EQ(withImage->frame().width(), 8 + 20 + 30);
  auto wide = popover();
  wide->showToPoint({200, 100}, {PopoverAction::actionWithTitle(std::string(100, 'w'), nullptr)});
  // A hundred characters of 7.5 points plus 30 come to 780, so the cap applies: 359.
  EXPECT_DOUBLE_EQ(wide->frame().width(), 375 - 16);
  // Centred on 200 the box would run from 20.5 to 379.5, past the window's edge, so it is moved
  // left until 8 points remain on each side.
  EXPECT_DOUBLE_EQ(wide->frame().origin.x, 8);
}

TEST_F(PopoverViewTest, TallListIsCutAndShowsItsLastRowAboveTheAnchor) {
  auto p = popover();
  // More room above (400) than below (267): the box stands above, cut to y less the status bar.
  p->showToPoint({200, 400}, actions(20));
  EXPECT_FALSE(p->isUpward());
  EXPECT_DOUBLE_EQ(p->frame().height(), 400 - 20);
  EXPECT_DOUBLE_EQ(p->frame().maxY(), 400);
  EXPECT_TRUE(p->tableView()->isScrollEnabled());
  auto& table = *p->tableView();
  // This offset is the content's height less the visible height, which puts the last row at the
  // bottom, next to the anchor.
  EXPECT_NEAR(table.contentOffset().y, table.contentSize().height - table.bounds().height(), 1e-6);
  // Below a point the box is cut to the room less the bottom margin and starts at its first row.
  auto q = popover();
  q->showToPoint({200, 300}, actions(20));
  EXPECT_TRUE(q->isUpward());
  EXPECT_DOUBLE_EQ(q->frame().height(), 667 - 300 - 8);
  EXPECT_DOUBLE_EQ(q->tableView()->contentOffset().y, 0);
}

TEST_F(PopoverViewTest, RowTapTellsDidHideBeforeTheHandler) {
  auto p = popover();
  p->showToPoint({200, 100}, actions(3));
  // The opening animation must be over before a row is tapped in its final place.
  driver->settle();
  auto cell = p->tableView()->cellForRow(ui::IndexPath::forRow(1, 0));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(driver->tap(cell));
  // Only willHide comes with the tap itself; the other two calls wait for the hiding animation to
  // end.
  EXPECT_EQ(log, std::vector<std::string>{"willHide"});
  driver->advance(PopoverView::kHideSeconds);
  // The handler runs last, so by then the delegate has already heard that the menu is hidden.
  EXPECT_EQ(log, (std::vector<std::string>{"willHide", "didHide", "handler 1 item 1"}));
  EXPECT_FALSE(inWindow(p));
  EXPECT_FALSE(inWindow(p->shadeView()));
  // The actions are dropped after hiding, so the popover no longer keeps what their handlers
  // capture.
  EXPECT_TRUE(p->actions().empty());
}

TEST_F(PopoverViewTest, ShadeTapHidesOnceUnlessSwitchedOff) {
  auto p = popover();
  p->setShowShade(true);
  EXPECT_EQ(p->shadeView()->backgroundColor(), ui::Color::black().withAlpha(0.18));
  p->showToPoint({200, 100}, actions(1));
  driver->settle();
  // The setting is changed while the menu is open and still counts, as it is the tap that consults
  // it.
  p->setHideAfterTouchOutside(false);
  // The point (30, 600) is far from the one-row box near (200, 100), so the tap lands on the
  // shade.
  ASSERT_TRUE(driver->tap(ui::Point{30, 600}));
  driver->settle();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(inWindow(p));

  p->setHideAfterTouchOutside(true);
  ASSERT_TRUE(driver->tap(ui::Point{30, 600}));
  p->hide();  // a second hide while the first runs
  driver->settle();
  p->hide();  // and one after it
  driver->settle();
  // One tap and two calls to hide() still give a single pair of delegate calls.
  EXPECT_EQ(log, (std::vector<std::string>{"willHide", "didHide"}));
  EXPECT_FALSE(inWindow(p));
}

TEST_F(PopoverViewTest, StylesColourTheBoxAndRows) {
  auto p = popover();
  p->setStyle(1);
  EXPECT_EQ(p->backgroundColor(), ui::Color::grey(0.29));
  EXPECT_EQ(p->tableView()->separatorColor(), ui::Color::grey(0.4));
  p->showToPoint({200, 100}, actions(2));
  driver->settle();
  // The cast is needed to reach the button and the bottom line, which a plain table cell does not
  // have.
  auto cell = std::dynamic_pointer_cast<PopoverViewCell>(p->tableView()->cellForRow(ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->button()->titleColor(ui::Normal), ui::Color::white());
  EXPECT_EQ(cell->bottomLine()->backgroundColor(), ui::Color::grey(0.4));
  EXPECT_FALSE(cell->bottomLine()->isHidden());
  auto last = std::dynamic_pointer_cast<PopoverViewCell>(p->tableView()->cellForRow(ui::IndexPath::forRow(1, 0)));
  // The last row hides its line, since no row follows for it to divide off.
  EXPECT_TRUE(last->bottomLine()->isHidden());
  // The result has float precision. Compared with pi as a double it would fail, because
  // EXPECT_DOUBLE_EQ allows only 4 units in the last place.
  EXPECT_DOUBLE_EQ(PopoverViewDegreesToRadians(180), static_cast<float>(3.14159265358979));
}

TEST_F(PopoverViewTest, PictureOfAMenuOverAScreen) {
  screen->view()->setBackgroundColor(ui::Color::hex("F2F2F2"));
  auto title = ui::Label::make({20, 40, 335, 30});
  title->setText("我的家");
  title->setFont(ui::Font::semibold(20));
  screen->view()->addSubview(title);
  auto button = ui::View::make({315, 40, 40, 30});
  button->setBackgroundColor(ui::Color::hex("#1E2539"));
  screen->view()->addSubview(button);
  auto p = popover();
  p->setShowShade(true);
  // The button's middle is at x = 335, only 40 points from the window's edge, so the picture also
  // covers a box pushed in from the right. It mixes rows with and without an image.
  p->showToView(button, {PopoverAction::actionWithImage(solidImage(20, 20), "添加设备", nullptr),
                         PopoverAction::actionWithImage(solidImage(20, 20), "扫一扫", nullptr),
                         PopoverAction::actionWithTitle("Scenes", nullptr)});
  driver->settle();
  // The window is rendered, not the screen's view, because the popover and its shade are children
  // of the window.
  auto picture = ui::render(*window, 2);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(kztest::matchesGolden(*picture, "tests/KZCoreSDK/KZBase/KZUIBase/View/PopoverView/golden/popover.png"));
}

}  // namespace
