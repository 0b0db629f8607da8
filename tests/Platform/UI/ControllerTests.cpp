// Controllers: the order of the appearance calls, stacks, presentation, swipe-back, leaks.
#include <functional>

#include "ScreenFixture.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "ui/AlertController.h"
#include "ui/Diagnostics.h"
#include "ui/NavigationController.h"
#include "ui/TabBarController.h"
#include "ui/TouchRouter.h"

using ui::View;
using Log = std::vector<std::string>;

namespace {
// A screen that writes its appearance calls, prefixed with its name, into a shared log.
class Screen : public ui::ViewController {
 public:
  // A missing panPop means the screen gives no answer to the swipe-back question, which is a
  // different case from true or false.
  Screen(std::string name, std::shared_ptr<Log> log, std::optional<bool> panPop = std::nullopt)
      : name_(std::move(name)), log_(std::move(log)), panPop_(panPop) {
    // The stack's bar takes its text from this title, so the bar test can expect the screen's name
    // there.
    title = name_;
  }
  // Three outcomes are possible: nullopt, true and false. SwipeBackAsksTheTopScreen runs through
  // all three.
  std::optional<bool> shouldPanPop() const override { return panPop_; }
  // Raised by viewDidLoad. It tells a lazy or single load from a repeated one, which the log can't
  // show because loading writes nothing there.
  int loads = 0;

 protected:
  void viewDidLoad() override { ++loads; }
  void viewWillAppear(bool) override { log_->push_back(name_ + " willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + " didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + " willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + " didDisappear"); }

 private:
  std::string name_;
  // Held in common with the fixture and the other screens of a test, so one list keeps the order
  // of calls across screens.
  std::shared_ptr<Log> log_;
  std::optional<bool> panPop_;
};

// Runs controllers in the fixture's window under a clock that the test moves by hand. Screens made
// by screen() write into one log, take() reads and empties it, and settle() carries a running
// transition to its end. A usual step is therefore: move, take() for the calls made at once,
// settle(), take() for the calls made at the end.
class ControllerTest : public ScreenFixture {
 protected:
  // With the clock under manual control a transition stays half done until the test advances it,
  // which lets the tests look at the state in between.
  platform::ManualClockGuard clock;
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::vector<std::string> warnings;
  void SetUp() override {
    ScreenFixture::SetUp();
    // The observer captures this fixture, so TearDown has to take it off before the fixture is
    // destroyed.
    ui::setWarningObserver([this](const std::string& m) { warnings.push_back(m); });
  }
  void TearDown() override {
    // Cleared before the base class tears down, the reverse of the order in SetUp.
    ui::setWarningObserver(nullptr);
    ScreenFixture::TearDown();
  }
  std::shared_ptr<Screen> screen(const std::string& name, std::optional<bool> panPop = std::nullopt) {
    return std::make_shared<Screen>(name, log, panPop);
  }
  // The calls made so far, emptied.
  Log take() {
    // Swapping empties the list in place. Putting a new Log in the pointer instead would leave
    // existing screens writing into the old one.
    Log out;
    out.swap(*log);
    return out;
  }
  // Advances by exactly one transition. Two animated moves, one after the other, need a call for
  // each.
  void settle() { clock->advance(ui::kTransitionDuration); }
};
}  // namespace

TEST_F(ControllerTest, RootControllerLoadsOnceAndAppears) {
  auto a = screen("A");
  window->setRootViewController(a);
  EXPECT_EQ(a->loads, 1);
  EXPECT_EQ(a->view()->window(), window);
  EXPECT_EQ(a->view()->frame(), window->bounds());
  EXPECT_EQ(take(), (Log{"A willAppear", "A didAppear"}));
  // Counted a second time because view() was called in between, and asking for the view must not
  // load it again.
  EXPECT_EQ(a->loads, 1);
}

TEST_F(ControllerTest, TransitionOrderOfEveryKindOfMove) {
  // One row per kind of move. atOnce holds the calls expected before any time passes and atTheEnd
  // those that come once the transition has run.
  struct Case {
    const char* what;
    bool animated;
    std::function<void(ui::NavigationController&, Screen& a, Screen& b)> move;
    Log atOnce, atTheEnd;
  } cases[] = {
      {"push animated",
       true,
       [&](auto& nav, auto&, auto& b) { nav.pushViewController(b.shared_from_this(), true); },
       {"A willDisappear", "B willAppear"},
       {"A didDisappear", "B didAppear"}},
      {"push",
       false,
       [&](auto& nav, auto&, auto& b) { nav.pushViewController(b.shared_from_this(), false); },
       {"A willDisappear", "B willAppear", "A didDisappear", "B didAppear"},
       {}},
      {"pop animated",
       true,
       [&](auto& nav, auto&, auto& b) {
         // The pushed screen is only the starting position here. It goes in without animation and
         // its calls are thrown away, so that the log holds the pop alone.
         nav.pushViewController(b.shared_from_this(), false);
         take();
         nav.popViewController(true);
       },
       {"B willDisappear", "A willAppear"},
       {"B didDisappear", "A didAppear"}},
      {"present full screen",
       true,
       [&](auto& nav, auto&, auto& b) { nav.presentViewController(b.shared_from_this(), true); },
       {"A willDisappear", "B willAppear"},
       {"A didDisappear", "B didAppear"}},
      {"dismiss full screen",
       true,
       [&](auto& nav, auto&, auto& b) {
         nav.presentViewController(b.shared_from_this(), false);
         take();
         // Dismissal is asked of the presented screen itself. The last case asks the presenter
         // instead, and both ways must work.
         b.dismissViewController(true);
       },
       {"B willDisappear", "A willAppear"},
       {"B didDisappear", "A didAppear"}},
      {"present over the screen",
       true,
       [&](auto& nav, auto&, auto& b) {
         // This style leaves the presenter visible underneath, so A is expected to hear nothing.
         // The style must be set before presenting.
         b.modalPresentationStyle = ui::ViewController::PresentationStyle::OverFullScreen;
         nav.presentViewController(b.shared_from_this(), true);
       },
       {"B willAppear"},
       {"B didAppear"}},
      {"dismiss from over the screen",
       true,
       [&](auto& nav, auto&, auto& b) {
         b.modalPresentationStyle = ui::ViewController::PresentationStyle::OverFullScreen;
         nav.presentViewController(b.shared_from_this(), false);
         take();
         nav.dismissViewController(true);
       },
       {"B willDisappear"},
       {"B didDisappear"}},
  };
  for (auto& c : cases) {
    // Fresh screens and a fresh stack for each row keep one case from leaning on the state left by
    // another.
    auto a = screen("A"), b = screen("B");
    auto nav = ui::NavigationController::make(a);
    window->setRootViewController(nav);
    // Drops the calls from A's first appearance, which belong to the setup.
    take();
    c.move(*nav, *a, *b);
    EXPECT_EQ(take(), c.atOnce) << c.what;
    // Also run for the push without animation. Its atTheEnd is empty, which shows that no call
    // arrives late or twice.
    settle();
    EXPECT_EQ(take(), c.atTheEnd) << c.what;
    // The stack leaves the window first, then a screen that is still presented is dismissed
    // without animation. The last take() discards whatever calls this caused.
    window->setRootViewController(nullptr);
    if (nav->presentedViewController()) nav->dismissViewController(false);
    take();
  }
}

TEST_F(ControllerTest, AnAlertCallsNothingOnThePresenterAndRunsItsHandlerAfterDismissal) {
  auto a = screen("A");
  auto nav = ui::NavigationController::make(a);
  window->setRootViewController(nav);
  take();
  auto alert = ui::AlertController::make("提示", "设备已经被绑定");
  std::vector<std::string> pressed;
  alert->addAction(ui::AlertAction::make("确定", ui::AlertAction::Style::Cancel, [&](ui::AlertAction& action) {
    pressed.push_back(*action.title());
    // The order matters to handlers that present something themselves: by now the presenter is
    // free again.
    EXPECT_EQ(nav->presentedViewController(), nullptr);  // already dismissed
  }));
  EXPECT_FALSE(alert->pressAction("确定"));  // not presented yet
  a->presentViewController(alert, true);
  EXPECT_EQ(ui::ShownRecord::shared().lastAlert(), alert);  // recorded as it starts
  // The request came from a, but the stack that contains it becomes the presenter. That is also
  // why the handler above looks at nav.
  EXPECT_EQ(alert->presentingViewController(), nav);
  settle();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(a->view()->window(), window);  // the screen stays under the alert

  // A title with no matching action is refused and leaves the alert up, so the next press still
  // works.
  EXPECT_FALSE(alert->pressAction("取消"));
  EXPECT_TRUE(alert->pressAction("确定"));
  // The press is accepted at once, but its handler waits until the dismissal has run, so nothing
  // is recorded before settle().
  EXPECT_TRUE(pressed.empty());
  settle();
  EXPECT_EQ(pressed, std::vector<std::string>{"确定"});
  EXPECT_EQ(alert->view()->window(), nullptr);
  EXPECT_TRUE(take().empty());
}

TEST_F(ControllerTest, BadMovesAreRefusedWithAWarning) {
  auto a = screen("A"), b = screen("B"), c = screen("C");
  auto nav = ui::NavigationController::make(a);
  window->setRootViewController(nav);
  EXPECT_EQ(nav->popViewController(false), nullptr);  // one screen
  nav->pushViewController(b, false);
  nav->pushViewController(b, false);  // pushed twice
  nav->pushViewController(a, false);  // already lower on the stack
  // Making this stack gives c an owner, which is what turns the next push into a refused one.
  auto other = ui::NavigationController::make(c);
  nav->pushViewController(c, false);  // on another stack
  // The two refused pushes of b and a, and that of c, leave the stack as it was after the first
  // push of b.
  EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ui::ViewController>>{a, b}));
  // This presentation succeeds and gives no warning. It is needed so that the two that follow find
  // the stack busy.
  nav->presentViewController(other, false);
  nav->presentViewController(screen("D"), false);  // already presenting
  // Asked of a, but refused because the stack around it is already presenting.
  a->presentViewController(other, false);
  EXPECT_EQ(nav->popToViewController(c, false).size(), 0u);  // not on the stack
  // One each for the pop of the last screen, the pushes of b, a and c, the presentations of D and
  // other, and the pop to c: 1 + 3 + 2 + 1 = 7.
  EXPECT_EQ(warnings.size(), 7u);
  EXPECT_EQ(nav->presentedViewController(), other);
  // This screen was never put in a window, so it has nowhere to present from. The refusal adds the
  // eighth warning and the completion is not called.
  auto offScreen = screen("E");
  bool called = false;
  offScreen->presentViewController(screen("F"), false, [&] { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(warnings.size(), 8u);
}

TEST_F(ControllerTest, StacksPopToScreensAndLetPoppedScreensGo) {
  auto a = screen("A"), b = screen("B"), c = screen("C"), d = screen("D");
  auto nav = ui::NavigationController::make(a);
  window->setRootViewController(nav);
  nav->pushViewController(b, false);
  nav->pushViewController(c, false);
  nav->pushViewController(d, true);
  nav->popViewController(true);  // ends the push first
  // Discards the calls from the finished push and from the start of the pop, leaving just the end
  // of the pop for the next check.
  take();
  settle();
  EXPECT_EQ(take(), (Log{"D didDisappear", "C didAppear"}));
  EXPECT_EQ(c->navigationController(), nav);
  EXPECT_EQ(d->navigationController(), nullptr);

  // From here on the test must hold no strong references of its own, or the expiry checks would
  // say nothing about the stack.
  std::weak_ptr<ui::ViewController> weakB = b, weakC = c, weakD = d;
  b.reset();
  c.reset();
  d.reset();
  // D was popped and its transition is over, so the test's pointer was the last one. B and C are
  // still held by the stack.
  EXPECT_TRUE(weakD.expired());
  auto popped = nav->popToRootViewController(true);
  ASSERT_EQ(popped.size(), 2u);
  EXPECT_EQ(take(), (Log{"C willDisappear", "A willAppear"}));  // B never shows
  // The returned list owns the popped screens too, so it has to be emptied before their release
  // can be observed.
  popped.clear();
  EXPECT_FALSE(weakC.expired());  // held until the transition ends
  settle();
  EXPECT_EQ(take(), (Log{"C didDisappear", "A didAppear"}));
  EXPECT_TRUE(weakB.expired());
  EXPECT_TRUE(weakC.expired());
  EXPECT_EQ(a->view()->window(), window);
  EXPECT_EQ(nav->topViewController(), a);
}

TEST_F(ControllerTest, PresentedScreensAreReleasedAfterDismissal) {
  auto a = screen("A");
  window->setRootViewController(a);
  auto modal = ui::NavigationController::make(screen("M"));
  std::weak_ptr<ui::ViewController> weakModal = modal;
  // The stack is the sole owner of M, so this pointer expires together with the stack.
  std::weak_ptr<ui::ViewController> weakTop = modal->topViewController();
  bool done = false;
  a->presentViewController(modal, true, [&] { done = true; });
  // The completion belongs to the end of the animated presentation, not to the call.
  EXPECT_FALSE(done);
  settle();
  EXPECT_TRUE(done);
  EXPECT_EQ(a->view()->window(), nullptr);                  // full screen: the presenter leaves
  modal->topViewController()->dismissViewController(true);  // from inside the presented stack
  // Given up while the dismissal is still running. The transition must manage without the test's
  // reference and let go of the stack when it ends.
  modal.reset();
  settle();
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(a->view()->window(), window);
  EXPECT_TRUE(weakModal.expired());
  EXPECT_TRUE(weakTop.expired());
}

TEST_F(ControllerTest, SwipeBackAsksTheTopScreen) {
  // A row pairs the top screen's answer with the x at which the finger lifts. Half of the
  // 375-point width is 187.5, so 300 lies past it and 120 short of it.
  struct Case {
    const char* what;
    std::optional<bool> answer;
    double releaseAt;
    bool pops;
  } cases[] = {
      {"no answer allows it", std::nullopt, 300, true},
      {"YES allows it", true, 300, true},
      {"NO refuses it", false, 300, false},
      {"released before half way", std::nullopt, 120, false},
  };
  for (const auto& c : cases) {
    auto a = screen("A"), b = screen("B", c.answer);
    auto nav = ui::NavigationController::make(a);
    window->setRootViewController(nav);
    nav->pushViewController(b, false);
    take();
    auto& router = window->touchRouter();
    // Starts 5 points from the left edge, where the swipe back begins.
    uint64_t id = router.touchBegan({5, 300});
    // Moves in steps of 15 points: 20 moves to reach 300, 8 to reach 120. The clock advances with
    // each one so the drag has a believable speed.
    for (double x = 15; x <= c.releaseAt; x += 15) {
      clock->advance(0.05);
      router.touchMoved(id, {x, 300});
    }
    clock->advance(0.2);  // rests before lifting: no throw
    router.touchEnded(id, {c.releaseAt, 300});
    settle();
    EXPECT_EQ(nav->topViewController() == a, c.pops) << c.what;
    Log calls = take();
    // Three outcomes: a finished pop gives the usual four calls, a refused swipe gives none, and
    // one that is turned back gives both screens a second pair of will calls before the did calls.
    if (c.pops)
      EXPECT_EQ(calls, (Log{"B willDisappear", "A willAppear", "B didDisappear", "A didAppear"})) << c.what;
    else if (c.answer == false)
      EXPECT_TRUE(calls.empty()) << c.what;
    else  // began, then turned back
      EXPECT_EQ(calls, (Log{"B willDisappear", "A willAppear", "A willDisappear", "B willAppear", "B didAppear",
                            "A didDisappear"}))
          << c.what;
    // Whichever screen ends on top must fill the stack again, with no sideways offset left from
    // the drag.
    EXPECT_EQ(nav->topViewController()->view()->frame(), nav->view()->bounds()) << c.what;
    window->setRootViewController(nullptr);
    take();
  }
}

TEST_F(ControllerTest, TheBarShowsTheTopItemAndABackButton) {
  auto a = screen("A"), b = screen("B");
  auto nav = ui::NavigationController::make(a);
  window->setRootViewController(nav);
  auto bar = nav->navigationBar();
  EXPECT_EQ(bar->title(), "A");
  EXPECT_FALSE(bar->showsBackButton());
  // The bar starts below the 20-point status bar and is 44 points high.
  EXPECT_EQ(bar->frame(), (ui::Rect{0, 20, 375, 44}));
  nav->pushViewController(b, false);
  EXPECT_EQ(bar->title(), "B");
  EXPECT_TRUE(bar->showsBackButton());
  // The item belongs to a screen that is already showing, so this and the title change below must
  // reach the bar without another push.
  b->navigationItem().setHidesBackButton(true);
  EXPECT_FALSE(bar->showsBackButton());
  b->navigationItem().setTitle("设备配网");
  EXPECT_EQ(bar->title(), "设备配网");
  b->navigationItem().setHidesBackButton(false);
  // The tap starts an animated pop, so the top screen is checked after settle().
  EXPECT_TRUE(bar->tapBack());
  settle();
  EXPECT_EQ(nav->topViewController(), a);

  nav->setNavigationBarHidden(true, true);
  // The stack reports the new state at once, while the bar's own view counts as hidden once the
  // animation is over. Without animation both change together.
  EXPECT_TRUE(nav->isNavigationBarHidden());
  settle();
  EXPECT_TRUE(bar->isHidden());
  nav->setNavigationBarHidden(false, false);
  EXPECT_FALSE(bar->isHidden());
}

TEST_F(ControllerTest, TabsShowOnlyTheSelectedView) {
  auto a = screen("A"), b = screen("B");
  auto tabs = ui::TabBarController::make({a, b});
  window->setRootViewController(tabs);
  EXPECT_EQ(tabs->selectedViewController(), a);
  EXPECT_EQ(b->loads, 0);  // not loaded until selected
  take();
  tabs->setSelectedIndex(1);
  EXPECT_EQ(a->view()->window(), nullptr);
  EXPECT_EQ(b->view()->window(), window);
  // A finishes disappearing before B starts to appear, unlike a push, where the two screens' calls
  // are interleaved.
  EXPECT_EQ(take(), (Log{"A willDisappear", "A didDisappear", "B willAppear", "B didAppear"}));
  // With two tabs the valid indexes are 0 and 1. A larger one changes nothing.
  tabs->setSelectedIndex(7);  // ignored
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_EQ(b->tabBarController(), tabs);
}

TEST_F(ControllerTest, ApplicationStatusBarStateAndURLs) {
  auto& app = ui::Application::shared();
  EXPECT_EQ(app.statusBarHeight(), 20);
  // ui::Screen is the device's screen, not the logging Screen of this file. Its bounds are shared
  // state, so reload() follows as soon as the 812-point height has been checked.
  ui::Screen::main().setBounds({0, 0, 375, 812});
  EXPECT_EQ(app.statusBarHeight(), 44);
  ui::Screen::main().reload();

  std::vector<std::string> posted;
  auto& center = platform::NotificationCenter::defaultCenter();
  platform::ObserverToken t1(center.addObserver(ui::kApplicationDidEnterBackgroundNotification,
                                                [&](const auto& n) { posted.push_back(n.name); }));
  platform::ObserverToken t2(center.addObserver(ui::kApplicationDidBecomeActiveNotification,
                                                [&](const auto& n) { posted.push_back(n.name); }));
  app.enterBackground();
  EXPECT_EQ(app.applicationState(), ui::Application::State::Background);
  app.becomeActive();
  app.becomeActive();  // already active: nothing more
  // Two entries for three calls: the repeated becomeActive() posts nothing.
  EXPECT_EQ(posted, (Log{ui::kApplicationDidEnterBackgroundNotification, ui::kApplicationDidBecomeActiveNotification}));

  struct Handler : ui::URLHandler {
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    bool canOpenURL(const std::string& url) override { return url.rfind("App-Prefs:", 0) == 0; }
    bool openURL(const std::string&) override { return true; }
  };
  EXPECT_FALSE(app.canOpenURL("App-Prefs:root=WIFI"));  // no handler installed
  app.setURLHandler(std::make_shared<Handler>());
  EXPECT_TRUE(app.canOpenURL("App-Prefs:root=WIFI"));
  // Starts empty so that a completion that never ran differs from one that reported false.
  std::optional<bool> opened;
  app.openURL("prefs:root=WIFI", [&](bool ok) { opened = ok; });
  // The handler's openURL would say true, yet the result is false, because canOpenURL turns down a
  // URL without the prefix.
  EXPECT_EQ(opened, false);
  app.openURL("App-Prefs:root=WIFI");
  // The refused URL leaves no entry in the list.
  EXPECT_EQ(app.openedURLs(), Log{"App-Prefs:root=WIFI"});
  app.reset();

  auto a = screen("A"), b = screen("B");
  auto nav = ui::NavigationController::make(a);
  window->setRootViewController(ui::TabBarController::make({nav}));
  ui::Application::shared().setDelegate(delegate);
  nav->pushViewController(b, false);
  // The search goes down from the tab bar through the selected stack to the screen on top of it.
  EXPECT_EQ(app.topViewController(), b);
}
