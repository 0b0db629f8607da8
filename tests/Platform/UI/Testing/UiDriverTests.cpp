// The UI driver runs a push, a form, an alert, a scroll and a popup on the manual clock.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ScreenFixture.h"
#include "platform/Clock.h"
#include "ui/AlertController.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/PopupController.h"
#include "ui/Render.h"
#include "ui/TableView.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/testing/UiDriver.h"

using ui::Point;
using ui::Rect;
using ui::View;
using ui::testing::UiDriver;

namespace {
// A view that shows a text and calls an action when a touch ends inside it.
class TextButton : public View {
 public:
  // The action may be empty: the scrolling rows below pass nullptr and only serve as text to find.
  TextButton(Rect frame, std::string text, std::function<void()> action)
      : View(frame), text_(std::move(text)), action_(std::move(action)) {}
  std::optional<std::string> visibleText() const override { return text_; }
  void touchesEnded(const ui::TouchSet& touches) override {
    // The location is taken in the button's own coordinates, so a touch that starts here but ends
    // outside does nothing.
    if (pointInside(touches.front()->location(this)) && action_) action_();
  }

 private:
  std::string text_;
  std::function<void()> action_;
};

// A one-line field that takes keys while it is the first responder.
class Field : public View {
 public:
  using View::View;
  std::string text;
  int returns = 0;
  bool canBecomeFirstResponder() const override { return true; }
  bool acceptsTextInput() const override { return true; }
  void insertText(const std::string& t) override {
    // The return key arrives as the text "\n". It is counted and not stored, which lets a test
    // tell a return from typed text.
    if (t == "\n")
      ++returns;
    else
      text += t;
  }
  // Removes one whole UTF-8 character. Continuation bytes (10xxxxxx) go first, then the lead byte:
  // for "灯", E7 81 AF, the loop drops AF and 81 and the last line drops E7. Empty text stays
  // empty.
  void deleteBackward() override {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
  }
  std::optional<std::string> visibleText() const override { return text; }
  // Takes the focus wherever the touch ends, without the inside check that TextButton makes.
  void touchesEnded(const ui::TouchSet&) override { becomeFirstResponder(); }
};

class DetailScreen : public ui::ViewController {};

// The screen most driver tests start from: a push button, an alert button, a field and a scrolling
// area. Its public members let a test compare what the driver did with what the screen received.
class ListScreen : public ui::ViewController {
 public:
  std::shared_ptr<Field> field;
  std::shared_ptr<View> content;
  std::vector<std::string> alertAnswers;

 protected:
  void viewDidLoad() override {
    auto v = view();
    // The buttons belong to this screen's own view, so a strong pointer in their actions would
    // keep the screen alive for good. Each action locks the weak one when it runs.
    // shared_from_this() also requires the screen to be held by a shared_ptr before its view
    // loads.
    std::weak_ptr<ListScreen> weak = std::static_pointer_cast<ListScreen>(shared_from_this());
    // Works only while the screen is inside a navigation controller, which the action uses without
    // a check.
    v->addSubview(std::make_shared<TextButton>(Rect{20, 100, 120, 44}, "下一步", [weak] {
      if (auto self = weak.lock())
        self->navigationController()->pushViewController(std::make_shared<DetailScreen>(), true);
    }));
    v->addSubview(std::make_shared<TextButton>(Rect{200, 100, 120, 44}, "取消", [weak] {
      auto self = weak.lock();
      if (!self) return;
      auto alert = ui::AlertController::make("提示", "确定放弃发现设备？");
      // Both choices have the same style and the same handler, so the recorded title is the only
      // sign of which one ran.
      for (const char* title : {"确定", "取消"})
        alert->addAction(ui::AlertAction::make(title, ui::AlertAction::Style::Default, [weak](ui::AlertAction& a) {
          if (auto s = weak.lock()) s->alertAnswers.push_back(*a.title());
        }));
      self->presentViewController(alert, true);
    }));
    field = std::make_shared<Field>(Rect{20, 160, 335, 44});
    field->setAccessibilityIdentifier("name");
    v->addSubview(field);
    // A scrolling area: a pan moves its bounds origin.
    content = View::make({0, 300, 375, 200});
    content->setClipsToBounds(true);
    // Ten rows of 60 points make 600 points of content in an area 200 high, so the origin can move
    // by at most 400, the upper limit used by the pan below.
    for (int i = 0; i < 10; ++i)
      content->addSubview(
          std::make_shared<TextButton>(Rect{0, i * 60.0, 375, 60}, "row " + std::to_string(i), nullptr));
    auto pan = ui::PanGestureRecognizer::make();
    std::weak_ptr<View> weakContent = content;
    // The lambda is mutable so that start survives from one call to the next within a drag. The
    // translation counts from the beginning of the drag, so it is subtracted from the origin saved
    // at Began, not from the current one, which would add the movement up repeatedly. Dragging up
    // by 150 gives a translation of -150 and an origin of 0 + 150.
    pan->addTarget([weakContent, start = Point{}](ui::GestureRecognizer& g) mutable {
      auto c = weakContent.lock();
      auto& p = static_cast<ui::PanGestureRecognizer&>(g);
      if (g.state() == ui::GestureRecognizer::State::Began) start = c->bounds().origin;
      double y = std::clamp(start.y - p.translation(c.get()).y, 0.0, 400.0);
      c->setBounds({0, y, 375, 200});
    });
    content->addGestureRecognizer(pan);
    v->addSubview(content);
  }
};

class UiDriverTest : public ScreenFixture {
 protected:
  platform::ManualClockGuard clock;
};
}  // namespace

TEST_F(UiDriverTest, PushFormAlertAndScroll) {
  auto list = std::make_shared<ListScreen>();
  auto nav = ui::NavigationController::make(list);
  window->setRootViewController(nav);
  UiDriver driver;
  EXPECT_EQ(driver.window(), window);

  // A form: tap the field, type, correct, return.
  ASSERT_TRUE(driver.tap(driver.findByIdentifier("name")));
  EXPECT_TRUE(list->field->isFirstResponder());
  // The trailing "x" is a deliberate typing mistake for deleteBackward() to take away.
  EXPECT_TRUE(driver.type("客厅灯x"));
  EXPECT_TRUE(driver.deleteBackward());
  EXPECT_TRUE(driver.pressReturn());
  EXPECT_EQ(list->field->text, "客厅灯");
  EXPECT_EQ(list->field->returns, 1);
  EXPECT_EQ(driver.textOf(list->field), "客厅灯");

  // A scroll: rows 0 to 3 show; after dragging up by 150, row 6 can be tapped.
  EXPECT_TRUE(driver.findAllByText("row 5").empty());  // clipped away by the scrolling area
  EXPECT_FALSE(driver.tap(std::string("row 5")));
  EXPECT_TRUE(driver.pan({100, 480}, {100, 330}));
  EXPECT_EQ(list->content->bounds().origin.y, 150);
  // Row 3 starts at 3 * 60 = 180 in the content. With the origin at 150 it appears 30 below the
  // top of the area, which is at 300 in the window, hence 330.
  EXPECT_EQ(driver.frameInWindow(driver.findByText("row 3")), (Rect{0, 330, 375, 60}));

  // An alert: its action runs after the dismissal.
  ASSERT_TRUE(driver.tap(std::string("取消")));
  EXPECT_TRUE(driver.settle());
  ASSERT_TRUE(driver.presentedAlert());
  EXPECT_EQ(driver.presentedAlert()->message(), "确定放弃发现设备？");
  // An unknown title is refused and leaves the alert up, as the next tap on it shows.
  EXPECT_FALSE(driver.tapAlertAction("不存在"));
  EXPECT_TRUE(driver.tapAlertAction("确定"));
  // Tapping only starts the dismissal. The handler has not run until settle() lets that finish.
  EXPECT_TRUE(list->alertAnswers.empty());
  driver.settle();
  EXPECT_EQ(list->alertAnswers, std::vector<std::string>{"确定"});
  EXPECT_FALSE(driver.presentedController());

  // A push by a tap, and back by a swipe.
  ASSERT_TRUE(driver.tap(std::string("下一步")));
  driver.settle();
  auto stack = driver.navigationStack();
  // Stops the test here on a wrong size, because the next lines index both entries.
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_NE(stack[0].find("ListScreen"), std::string::npos);
  EXPECT_NE(stack[1].find("DetailScreen"), std::string::npos);
  EXPECT_TRUE(std::dynamic_pointer_cast<DetailScreen>(driver.topController()));
  EXPECT_FALSE(driver.tap(std::string("下一步")));  // covered by the new screen's view
  // The pop is complete when swipeBack() returns, so the stack is counted without settling first.
  EXPECT_TRUE(driver.swipeBack());
  EXPECT_EQ(driver.navigationStack().size(), 1u);
  EXPECT_TRUE(driver.tap(std::string("下一步")));
}

TEST_F(UiDriverTest, AdvanceRunsTimersPostedWorkAndLayoutInOrder) {
  std::vector<std::string> events;
  class Probe : public View {
   public:
    explicit Probe(std::vector<std::string>* e) : events(e) {}
    void layoutSubviews() override { events->push_back("layout"); }
    std::vector<std::string>* events;
  };
  auto probe = std::make_shared<Probe>(&events);
  window->addSubview(probe);
  UiDriver driver(window);
  // Adding the probe causes a layout of its own. It is run and its event dropped, so that the list
  // holds only what advance() brings about.
  driver.runPending();
  events.clear();
  auto t1 = platform::Timer::scheduled(0.5, false, [&](platform::Timer&) {
    events.push_back("timer 0.5");
    probe->setFrame({0, 0, 10, 10});  // posts a layout pass
    // Posted after the frame change has posted its layout pass, so it must also run after it.
    platform::RunLoop::current().post([&] { events.push_back("posted"); });
  });
  auto t2 = platform::Timer::scheduled(0.7, false, [&](platform::Timer&) { events.push_back("timer 0.7"); });
  // One step covers both timers. Work posted by the timer at 0.5 still runs before the timer at
  // 0.7, so time moves from one timer to the next and does not jump to the end.
  driver.advance(1);
  EXPECT_EQ(events, (std::vector<std::string>{"timer 0.5", "layout", "posted", "timer 0.7"}));
}

TEST_F(UiDriverTest, NoticesAndPopups) {
  auto list = std::make_shared<ListScreen>();
  window->setRootViewController(list);
  UiDriver driver;
  auto hud = ui::ProgressHUD::showHUDAddedTo(list->view(), true);
  hud->setMode(ui::ProgressHUD::Mode::Text);
  hud->setLabelText("请链接可联网WI-FI");
  hud->setOffset({0, ui::kProgressMaxOffset});
  hud->hideAnimated(true, 1);
  driver.advance(0.5);
  ASSERT_EQ(driver.noticesShowing().size(), 1u);
  // Now 1.1 seconds in, past the one-second delay. notices() still lists the hidden notice, while
  // noticesShowing() no longer does.
  driver.advance(0.6);
  auto notices = driver.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, "请链接可联网WI-FI");
  EXPECT_TRUE(notices[0].atBottom);
  EXPECT_EQ(notices[0].host, list->view());
  // Exactly the delay, although the clock was moved to 1.1: the hiding is recorded at the time it
  // fell due.
  EXPECT_DOUBLE_EQ(*notices[0].hiddenAt - *notices[0].shownAt, 1.0);
  EXPECT_TRUE(driver.noticesShowing().empty());

  auto picker = std::make_shared<DetailScreen>();
  picker->contentSizeInPopup = ui::Size{375, 667 * 2.0 / 5};
  auto popup = ui::PopupController::make(picker);
  popup->style = ui::PopupController::Style::BottomSheet;
  popup->presentInViewController(list);
  driver.settle();
  EXPECT_EQ(driver.presentedPopup(), popup);
  // The content asks for 667 * 2 / 5 = 266.8 points and the card is 44 higher, 310.8 in all.
  // Resting on the bottom edge at 667, its top is at 356.2.
  Rect card = driver.frameInWindow(popup->containerView());
  EXPECT_NEAR(card.y(), 667 - 44 - 266.8, 1e-9);
  EXPECT_NEAR(card.height(), 44 + 266.8, 1e-9);
  EXPECT_EQ(card.width(), 375);
  // y = 100 lies well above the card's top at 356.2, so this touch lands on the background.
  EXPECT_TRUE(driver.tap(Point{100, 100}));  // the dimmed background does not close it
  driver.settle();
  EXPECT_EQ(driver.presentedPopup(), popup);
  // The test gives up its own pointers before closing, so the weak one can show that nothing keeps
  // the picker alive after the popup is gone.
  std::weak_ptr<ui::ViewController> weakPicker = picker;
  picker.reset();
  popup.reset();
  EXPECT_TRUE(driver.closePopup());
  driver.settle();
  EXPECT_FALSE(driver.presentedPopup());
  EXPECT_TRUE(weakPicker.expired());
}

namespace {
// A list of 40 rows; each row's cell is named by its row for the driver.
class RowsScreen : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  std::shared_ptr<ui::TableView> table;
  std::vector<int64_t> selected;
  int64_t numberOfRowsInSection(ui::TableView&, int64_t) override { return 40; }
  std::shared_ptr<ui::TableViewCell> cellForRowAt(ui::TableView& t, ui::IndexPath ip) override {
    auto cell = t.dequeueReusableCell("row", ip);
    // Set on every call because a dequeued cell may have served another row. With a stale name the
    // driver would find and tap the wrong row.
    cell->setAccessibilityIdentifier("row " + std::to_string(ip.row()));
    return cell;
  }
  void didSelectRowAt(ui::TableView&, ui::IndexPath ip) override { selected.push_back(ip.row()); }

 protected:
  void viewDidLoad() override {
    table = ui::TableView::make(view()->bounds());
    table->rowHeight = 60;
    // Must come before reloadData(), since cellForRowAt() dequeues under this name.
    table->registerCell<ui::TableViewCell>("row");
    auto self = std::dynamic_pointer_cast<RowsScreen>(shared_from_this());
    table->setDataSource(self);
    table->setDelegate(self);
    view()->addSubview(table);
    table->reloadData();
  }
};
}  // namespace

TEST_F(UiDriverTest, ScrollingATableAgainstTappingItsRows) {
  auto rows = std::make_shared<RowsScreen>();
  window->setRootViewController(ui::NavigationController::make(rows));
  UiDriver driver;
  driver.runPending();
  ASSERT_TRUE(driver.tap(driver.findByIdentifier("row 3")));
  EXPECT_EQ(rows->selected, std::vector<int64_t>{3});

  // A drag scrolls and selects nothing; rows that scrolled in can then be tapped.
  EXPECT_FALSE(driver.findByIdentifier("row 20"));
  EXPECT_TRUE(driver.pan({200, 600}, {200, 100}, 20, 0.2));
  driver.settle();
  EXPECT_EQ(rows->selected, std::vector<int64_t>{3});
  EXPECT_GT(rows->table->contentOffset().y, 400);
  auto row = driver.findByIdentifier("row 12");
  ASSERT_TRUE(row);
  EXPECT_TRUE(driver.tap(row));
  EXPECT_EQ(rows->selected, (std::vector<int64_t>{3, 12}));
  // Only the rows in sight have cells.
  EXPECT_LE(rows->table->visibleCells().size(), 13u);
}

TEST_F(UiDriverTest, TheNavigationBarShowsItsItemsAndTakesTheirTaps) {
  auto list = std::make_shared<ListScreen>();
  list->title = "设备列表";
  auto nav = ui::NavigationController::make(list);
  window->setRootViewController(nav);
  UiDriver driver;
  auto detail = std::make_shared<DetailScreen>();
  detail->title = "添加设备";
  int done = 0;
  auto item = ui::BarButtonItem::withTitle("完成");
  item->setAction([&](ui::BarButtonItem&) { ++done; });
  detail->navigationItem().setRightBarButtonItem(item);
  nav->pushViewController(detail, true);
  driver.settle();

  auto bar = nav->navigationBar();
  auto slots = bar->slots();
  ASSERT_EQ(slots.size(), 2u);  // the back button, then the right item at the right edge
  EXPECT_FALSE(slots[0].item);
  EXPECT_EQ(slots[1].item, item);
  EXPECT_NEAR(slots[1].frame.maxX(), bar->bounds().width() - 8, 0.01);
  Rect title = bar->titleFrame();
  EXPECT_NEAR(title.midX(), bar->bounds().width() / 2, 0.5);  // centred while the items leave room
  EXPECT_GT(title.width(), 0);
  // The picture is for looking at only. It is written when the variable is set, and no check
  // depends on it.
  if (const char* dir = std::getenv("KZ_PICTURES_DIR"))  // NOLINT(concurrency-mt-unsafe): read only
    ui::renderPNG(*window, std::string(dir) + "/navigation-bar.png");

  // Slot frames are in the bar's coordinates, while the driver taps at window points; converting
  // to a null view gives the latter.
  auto inWindow = [&](Rect r) { return bar->convertRect(r, nullptr).center(); };
  EXPECT_TRUE(driver.tap(inWindow(slots[1].frame)));
  EXPECT_EQ(done, 1);
  // The item's action ran without touching the stack, so the pop further down comes from the back
  // button alone.
  EXPECT_EQ(driver.navigationStack().size(), 2u);
  EXPECT_TRUE(driver.tap(inWindow(slots[0].frame)));
  driver.settle();
  EXPECT_EQ(driver.navigationStack().size(), 1u);
  EXPECT_TRUE(bar->slots().empty());  // the root screen has no back button
}
