// Gesture recognisers and the touch router's arbitration, on the manual clock.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Touch.h"
#include "ui/TouchRouter.h"
#include "ui/Window.h"

using ui::GestureRecognizer;
using ui::Point;
using ui::Rect;
using State = ui::GestureRecognizer::State;

namespace {
// A view that logs the touches it is given.
class TouchLog : public ui::View {
 public:
  using View::View;
  // One entry per call whatever the touch set holds, so tests compare the order of the calls.
  std::vector<std::string> events;
  void touchesBegan(const ui::TouchSet&) override { events.push_back("began"); }
  void touchesMoved(const ui::TouchSet&) override { events.push_back("moved"); }
  void touchesEnded(const ui::TouchSet&) override { events.push_back("ended"); }
  void touchesCancelled(const ui::TouchSet&) override { events.push_back("cancelled"); }
};

// Keeps its own taps from the recognisers above it, as a control does.
class KeepsTaps : public TouchLog {
 public:
  using TouchLog::TouchLog;
  bool gestureRecognizerShouldBegin(GestureRecognizer& r) override {
    // The cast gives null for any recogniser that is not a tap, so pans and presses may begin. A
    // tap may begin only if it is attached to this very view, which refuses a tap recogniser on
    // the row behind.
    return dynamic_cast<ui::TapGestureRecognizer*>(&r) == nullptr || r.view().get() == this;
  }
};

// The answers are plain fields, so a test can change them between gestures while the recogniser
// keeps the same delegate.
class Delegate : public ui::GestureRecognizerDelegate {
 public:
  bool begin = true, together = false, receive = true;
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
  bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return together; }
  bool shouldReceiveTouch(GestureRecognizer&, const ui::Touch&) override { return receive; }
};

// Records every state a recogniser reports to its targets.
std::shared_ptr<std::vector<State>> record(GestureRecognizer& r) {
  // The target captures the shared pointer by value, so the vector lives as long as the target
  // does. The return to Possible after a gesture is not reported, which is why a tap records Ended
  // alone.
  auto states = std::make_shared<std::vector<State>>();
  r.addTarget([states](GestureRecognizer& g) { states->push_back(g.state()); });
  return states;
}

class GestureTest : public ::testing::Test {
 protected:
  // Declared first, so it is in place before the window and views are constructed and goes away
  // after them.
  platform::ManualClockGuard clock;
  std::shared_ptr<ui::Window> window = ui::Window::make({0, 0, 375, 667});
  std::shared_ptr<TouchLog> list = std::make_shared<TouchLog>(Rect{0, 0, 375, 667});
  // The frame is in the list's coordinates. With the list unscrolled at the window's origin, the
  // cell covers y from 100 to 160, so a touch at {50, 120} lands on it.
  std::shared_ptr<TouchLog> cell = std::make_shared<TouchLog>(Rect{0, 100, 375, 60});
  // Must stay below the window: members are initialised in order of declaration, and this one
  // calls into it.
  ui::TouchRouter& router = window->touchRouter();

  void SetUp() override {
    window->addSubview(list);
    list->addSubview(cell);
  }
  // A drag in steps of 5 points, 1/60 s apart.
  uint64_t drag(Point from, Point to, bool lift = true) {
    // Always ten equal moves, so the distance sets the step: 80 points give 8 a move, 100 give 10.
    // Without a lift the touch stays down, and the caller carries on with the returned id.
    uint64_t id = router.touchBegan(from);
    int steps = 10;
    for (int i = 1; i <= steps; ++i) {
      // Time passes before each move, so successive moves have different times and a velocity can
      // be worked out.
      clock->advance(1.0 / 60);
      router.touchMoved(id, {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    }
    if (lift) router.touchEnded(id, to);
    return id;
  }
  // The clock does not advance between the two calls, so no press timer can fire during a tap.
  void tap(Point at) { router.touchEnded(router.touchBegan(at), at); }
};
}  // namespace

TEST_F(GestureTest, ScrollPanAgainstACellTap) {
  auto pan = ui::PanGestureRecognizer::make();
  auto cellTap = ui::TapGestureRecognizer::make();
  list->addGestureRecognizer(pan);
  cell->addGestureRecognizer(cellTap);
  auto panStates = record(*pan), tapStates = record(*cellTap);

  // A tap: the cell's recogniser ends, the pan never begins, the cell's own touch is cancelled.
  tap({50, 120});
  EXPECT_EQ(*tapStates, std::vector<State>{State::Ended});
  EXPECT_TRUE(panStates->empty());
  EXPECT_EQ(cell->events, (std::vector<std::string>{"began", "cancelled"}));
  EXPECT_EQ(pan->state(), State::Possible);  // reset for the next gesture

  // A drag: the pan begins after 10 points and cancels the tap and the cell's touch.
  cell->events.clear();
  tapStates->clear();
  drag({50, 120}, {50, 40});
  EXPECT_TRUE(tapStates->empty());
  // Began and Ended with at least one Changed between them; the exact number of changes is left
  // open.
  ASSERT_GE(panStates->size(), 3u);
  EXPECT_EQ(panStates->front(), State::Began);
  EXPECT_EQ(panStates->back(), State::Ended);
  // The first move covers 8 points, short of the 10 the pan needs, so the cell still sees it. The
  // second makes it 16: the pan begins, and the cell gets a cancel in place of further moves.
  EXPECT_EQ(cell->events, (std::vector<std::string>{"began", "moved", "cancelled"}));
  // A small wobble stays a tap.
  tapStates->clear();
  // 3 across and 4 down is 5 points in all, under the pan's 10.
  drag({50, 120}, {53, 124});
  EXPECT_EQ(*tapStates, std::vector<State>{State::Ended});
}

TEST_F(GestureTest, PanTranslationVelocityAndReset) {
  auto pan = ui::PanGestureRecognizer::make();
  list->setBounds({0, 200, 375, 667});  // scrolled: translations do not depend on the offset
  list->addGestureRecognizer(pan);
  Point atBegin, velocity;
  // Both values are read inside the target, because the translation goes on growing after Began
  // and the recogniser is back at Possible once touchEnded returns.
  pan->addTarget([&](GestureRecognizer& g) {
    auto& p = static_cast<ui::PanGestureRecognizer&>(g);
    if (g.state() == State::Began) atBegin = p.translation(list.get());
    if (g.state() == State::Ended) velocity = p.velocity(list.get());
  });
  // Each move is 10 points, so the very first one reaches the threshold exactly. Translation is
  // counted from where the finger came down, not from where the pan began.
  uint64_t id = drag({100, 300}, {100, 200}, false);
  EXPECT_EQ(atBegin, (Point{0, -10}));  // the first 10 points count
  EXPECT_EQ(pan->translation(list.get()), (Point{0, -100}));
  // This moves the zero point to the finger's present place: the next move from 200 to 190 reads
  // as -10, not -110.
  pan->setTranslation({0, 0}, list.get());
  clock->advance(1.0 / 60);
  router.touchMoved(id, {100, 190});
  EXPECT_EQ(pan->translation(list.get()), (Point{0, -10}));
  EXPECT_EQ(pan->translation(nullptr), (Point{0, -10}));
  clock->advance(1.0 / 60);
  router.touchEnded(id, {100, 180});
  // 10 points in 1/60 s is 600 points a second, negative because the finger moves up.
  EXPECT_NEAR(velocity.y, -600, 1);  // 10 points per frame
  EXPECT_EQ(pan->state(), State::Possible);
}

TEST_F(GestureTest, LongPressReportsBeganChangedAndEnded) {
  auto press = ui::LongPressGestureRecognizer::make();
  cell->addGestureRecognizer(press);
  auto states = record(*press);
  uint64_t id = router.touchBegan({50, 120});
  // The two advances stop just short of half a second and then reach it, the hold time of a press
  // left at its defaults. The press begins from the clock alone, with no touch event.
  clock->advance(0.49);
  EXPECT_TRUE(states->empty());
  clock->advance(0.01);
  EXPECT_EQ(*states, std::vector<State>{State::Began});
  EXPECT_EQ(cell->events, (std::vector<std::string>{"began", "cancelled"}));
  router.touchMoved(id, {80, 120});  // moving is allowed once it has begun
  router.touchEnded(id, {80, 120});
  EXPECT_EQ(*states, (std::vector<State>{State::Began, State::Changed, State::Ended}));

  // Released early, or moved before its time: it fails and the view keeps its touch.
  states->clear();
  cell->events.clear();
  id = router.touchBegan({50, 120});
  clock->advance(0.3);
  router.touchEnded(id, {50, 120});
  // Runs well past the hold time to show that the lift also put an end to the pending press.
  clock->advance(1);
  EXPECT_TRUE(states->empty());
  EXPECT_EQ(cell->events, (std::vector<std::string>{"began", "ended"}));
  // The ten moves take a sixth of a second, so the finger has gone 30 points and lifted before the
  // half second is up.
  drag({50, 120}, {50, 150});
  clock->advance(1);
  EXPECT_TRUE(states->empty());
}

TEST_F(GestureTest, RequireToFailWaitsForTheOtherRecogniser) {
  auto press = ui::LongPressGestureRecognizer::make();
  auto cellTap = ui::TapGestureRecognizer::make();
  cell->addGestureRecognizer(press);
  cell->addGestureRecognizer(cellTap);
  cellTap->requireGestureRecognizerToFail(press);
  auto pressStates = record(*press), tapStates = record(*cellTap);

  tap({50, 120});  // the press fails as the finger lifts, so the tap goes through
  EXPECT_EQ(*tapStates, std::vector<State>{State::Ended});
  EXPECT_TRUE(pressStates->empty());

  tapStates->clear();
  uint64_t id = router.touchBegan({50, 120});
  // Longer than the hold time, so the press begins and ends instead of failing, and the waiting
  // tap never gets its turn.
  clock->advance(0.6);
  router.touchEnded(id, {50, 120});
  EXPECT_EQ(*pressStates, (std::vector<State>{State::Began, State::Ended}));
  EXPECT_TRUE(tapStates->empty());

  // A required recogniser that takes no part in the gesture does not hold the other back.
  auto elsewhere = ui::LongPressGestureRecognizer::make();
  list->addGestureRecognizer(elsewhere);
  elsewhere->setEnabled(false);
  cellTap->requireGestureRecognizerToFail(elsewhere);
  tap({50, 120});
  EXPECT_EQ(*tapStates, std::vector<State>{State::Ended});
}

TEST_F(GestureTest, DelegatesDecideBeginningSimultaneityAndTouches) {
  auto pan = ui::PanGestureRecognizer::make();
  auto press = ui::LongPressGestureRecognizer::make();
  list->addGestureRecognizer(pan);
  cell->addGestureRecognizer(press);
  auto delegate = std::make_shared<Delegate>();
  press->setDelegate(delegate);
  auto panStates = record(*pan), pressStates = record(*press);

  // The first three flags are the delegate's answers; the last two say which recogniser should
  // begin.
  struct Case {
    const char* what;
    bool begin, together, receive;
    bool pressBegins, panBegins;
  } cases[] = {
      {"press wins, pan fails", true, false, true, true, false},
      {"shouldBegin NO fails the press", false, false, true, false, true},
      {"both at once when allowed", true, true, true, true, true},
      {"touch kept away from the press", true, false, false, false, true},
  };
  for (const auto& c : cases) {
    delegate->begin = c.begin;
    delegate->together = c.together;
    delegate->receive = c.receive;
    panStates->clear();
    pressStates->clear();
    uint64_t id = router.touchBegan({50, 120});
    // The press gets its chance before the finger moves. The pan passes its 10 points only at the
    // second 6-point move, so it meets a press that has already begun, was refused or never got
    // the touch.
    clock->advance(0.6);
    for (int i = 1; i <= 5; ++i) router.touchMoved(id, {50, 120.0 + 6 * i});
    router.touchEnded(id, {50, 150});
    EXPECT_EQ(!pressStates->empty() && pressStates->front() == State::Began, c.pressBegins) << c.what;
    EXPECT_EQ(!panStates->empty() && panStates->front() == State::Began, c.panBegins) << c.what;
  }
  // A delegate that is gone no longer has a say.
  delegate.reset();
  // The last case left receive at false. A delegate still consulted would keep the touch from the
  // press, so Began shows that the recogniser did not keep it alive.
  pressStates->clear();
  uint64_t id = router.touchBegan({50, 120});
  clock->advance(0.6);
  router.touchEnded(id, {50, 120});
  EXPECT_EQ(pressStates->front(), State::Began);
}

TEST_F(GestureTest, AViewCanKeepItsTapFromTheRecognisersAbove) {
  // In the cell's coordinates: in the window it covers x 300 to 360 and y 110 to 150, so {320,
  // 125} hits it and {100, 125} does not.
  auto button = std::make_shared<KeepsTaps>(Rect{300, 10, 60, 40});
  cell->addSubview(button);
  auto rowTap = ui::TapGestureRecognizer::make();
  cell->addGestureRecognizer(rowTap);
  auto states = record(*rowTap);
  tap({320, 125});
  EXPECT_TRUE(states->empty());
  // With the row's tap refused, nothing cancels the button's touch and it ends normally.
  EXPECT_EQ(button->events, (std::vector<std::string>{"began", "ended"}));
  tap({100, 125});  // beside the button the row's tap works
  EXPECT_EQ(*states, std::vector<State>{State::Ended});
}

TEST_F(GestureTest, DisabledRecognisersAndHiddenViewsTakeNoTouches) {
  auto cellTap = ui::TapGestureRecognizer::make();
  cell->addGestureRecognizer(cellTap);
  auto states = record(*cellTap);
  cellTap->setEnabled(false);
  tap({50, 120});
  EXPECT_TRUE(states->empty());
  EXPECT_EQ(cell->events, (std::vector<std::string>{"began", "ended"}));
  cellTap->setEnabled(true);
  cell->setHidden(true);
  EXPECT_EQ(router.touchBegan({50, 120}) != 0, true);  // the list takes it
  EXPECT_TRUE(states->empty());
}

TEST_F(GestureTest, RecognisersDoNotKeepTheirTargetsOrViewsAlive) {
  struct Target {
    int taps = 0;
    void onTap(ui::TapGestureRecognizer&) { ++taps; }
  };
  auto target = std::make_shared<Target>();
  auto cellTap = ui::TapGestureRecognizer::make();
  cellTap->addTarget(target, &Target::onTap);
  cell->addGestureRecognizer(cellTap);
  tap({50, 120});
  EXPECT_EQ(target->taps, 1);
  std::weak_ptr<Target> weakTarget = target;
  target.reset();
  // Expires only if the test held the last owning pointer, so the recogniser must hold its target
  // weakly.
  EXPECT_TRUE(weakTarget.expired());
  tap({50, 120});  // a target that is gone is skipped

  std::weak_ptr<ui::View> weakCell = cell;
  // Both the list and the fixture own the cell, so both must let go before it can expire. The
  // recogniser outlives it here and must then report no view.
  cell->removeFromSuperview();
  cell.reset();
  EXPECT_TRUE(weakCell.expired());
  EXPECT_EQ(cellTap->view(), nullptr);
}
