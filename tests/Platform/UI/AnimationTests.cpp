// View animations, keyed layer animations and display links on the manual clock.
#include <gtest/gtest.h>

#include <optional>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/DisplayLink.h"
#include "ui/ShapeLayer.h"
#include "ui/View.h"
#include "ui/Window.h"

using ui::Point;
using ui::Rect;
using ui::View;

namespace {
// The value being drawn at this moment, as opposed to alpha(), which returns the model value.
double opacityOnScreen(const View& v) { return v.layer()->presentationOpacity(); }

// Time stands still unless a test advances the clock. The guard is declared first, so it is in
// place before the window and box are made and goes away after them.
class AnimationTest : public ::testing::Test {
 protected:
  platform::ManualClockGuard clock;
  std::shared_ptr<ui::Window> window = ui::Window::make({0, 0, 375, 667});
  std::shared_ptr<View> box = View::make({0, 0, 100, 100});
  void SetUp() override { window->addSubview(box); }
  // Handles what is already due on the run loop without moving the clock.
  void drain() {
    while (platform::RunLoop::current().runOnce(0)) {
    }
  }
};
}  // namespace

TEST_F(AnimationTest, ModelValuesAreSetAtOnceAndTheScreenFollowsTheCurve) {
  // Left empty until the completion runs, which tells "not called yet" from "called with false".
  std::optional<bool> finished;
  View::animate(
      1.0, 0, {.curve = ui::TimingFunction::Linear},
      [&] {
        box->setAlpha(0);
        box->setFrame({100, 0, 100, 100});
      },
      [&](bool ok) { finished = ok; });
  EXPECT_EQ(box->alpha(), 0);  // the model at once
  EXPECT_EQ(box->frame().x(), 100);
  EXPECT_EQ(opacityOnScreen(*box), 1);  // the screen at the start
  clock->advance(0.25);
  EXPECT_NEAR(opacityOnScreen(*box), 0.75, 1e-9);
  // On the linear curve a quarter of the time is a quarter of the way: x goes from 0 to 100 and
  // stands at 25, opacity from 1 to 0 stands at 0.75.
  EXPECT_NEAR(box->layer()->presentationFrame().x(), 25, 1e-9);
  EXPECT_FALSE(finished);
  // The frame keeps its size, so two properties are moving: opacity and position.
  EXPECT_EQ(ui::runningAnimationCount(), 2u);
  clock->advance(0.75);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(*finished);
  EXPECT_EQ(opacityOnScreen(*box), 0);
  EXPECT_TRUE(box->layer()->animationKeys().empty());
  EXPECT_EQ(ui::runningAnimationCount(), 0u);
}

TEST_F(AnimationTest, CompletionIsUnfinishedWhenSupersededOrWhenTheViewLeaves) {
  // Each case says what happens 0.1 s into a 0.5 s fade and which flag the fade's completion must
  // then receive.
  struct Case {
    const char* what;
    std::function<void()> interrupt;
    bool finished;
  } cases[] = {
      {"runs to the end", [] {}, true},
      {"same property animated again", [&] { View::animate(0.3, [&] { box->setAlpha(1); }); }, false},
      {"another property animated", [&] { View::animate(0.3, [&] {
                                            box->setCenter({0, 0});
                                          }); }, true},
      {"view removed", [&] { box->removeFromSuperview(); }, false},
      {"a parent removed",
       [&] {
         window->removeFromSuperview();
         // The superview is the parent made for this round. The box stays its child and leaves the
         // window along with it, which must end the fade too.
         box->superview()->removeFromSuperview();
       },
       false},
  };
  // Earlier cases leave the box removed, moved or faded, so each round puts it under a new parent
  // and resets its alpha outside any animation.
  for (auto& c : cases) {
    auto parent = View::make({0, 0, 300, 300});
    window->addSubview(parent);
    parent->addSubview(box);
    box->setAlpha(1);
    std::optional<bool> finished;
    View::animate(
        0.5, [&] { box->setAlpha(0.2); }, [&](bool ok) { finished = ok; });
    clock->advance(0.1);
    c.interrupt();
    // Long enough for the fade and for the 0.3 s animation some cases start over it.
    clock->advance(1);
    ASSERT_TRUE(finished) << c.what;
    EXPECT_EQ(*finished, c.finished) << c.what;
    parent->removeFromSuperview();
  }
}

TEST_F(AnimationTest, DelayAndBeginFromCurrentState) {
  std::vector<std::string> events;
  View::animate(
      0.5, 0.5, {.curve = ui::TimingFunction::Linear}, [&] { box->setAlpha(0); },
      [&](bool) { events.push_back("first"); });
  clock->advance(0.4);
  EXPECT_EQ(opacityOnScreen(*box), 1);  // still waiting for its delay
  clock->advance(0.35);                 // half way
  // 0.75 s have passed, 0.5 of them as delay, which leaves 0.25 of the 0.5 s fade.
  EXPECT_NEAR(opacityOnScreen(*box), 0.5, 1e-9);
  View::animate(
      1, 0, {.curve = ui::TimingFunction::Linear, .beginFromCurrentState = true}, [&] { box->setAlpha(1); },
      [&](bool ok) { events.push_back(ok ? "second" : "second unfinished"); });
  EXPECT_NEAR(opacityOnScreen(*box), 0.5, 1e-9);  // continues from what is on screen
  clock->advance(0.5);
  // From 0.5 to 1 in one second: half of the time covers half of the remaining 0.5.
  EXPECT_NEAR(opacityOnScreen(*box), 0.75, 1e-9);
  clock->advance(0.5);
  // The replaced animation reports before the one that replaced it.
  EXPECT_EQ(events, (std::vector<std::string>{"first", "second"}));

  // Without beginFromCurrentState the new animation starts from the model value.
  View::animate(1, 0, {.curve = ui::TimingFunction::Linear}, [&] { box->setAlpha(0); });
  clock->advance(0.5);
  View::animate(1, 0, {.curve = ui::TimingFunction::Linear}, [&] { box->setAlpha(1); });
  // The screen showed 0.5 just before, but the model was already 0, so the picture jumps there.
  EXPECT_EQ(opacityOnScreen(*box), 0);
  clock->advance(1);
}

TEST_F(AnimationTest, AnimatedViewsTakeNoTouchesUnlessAllowed) {
  View::animate(0.3, [&] { box->setCenter({60, 60}); });
  // The point (60, 60) lies inside the box before and after the move, so it is the running
  // animation alone that sends the touch to the window.
  EXPECT_EQ(window->hitTest({60, 60}), window);
  clock->advance(0.3);
  EXPECT_EQ(window->hitTest({60, 60}), box);
  View::animate(0.3, 0, {.allowUserInteraction = true}, [&] { box->setCenter({50, 50}); });
  EXPECT_EQ(window->hitTest({60, 60}), box);
  clock->advance(0.3);
}

TEST_F(AnimationTest, ChangesWithoutMovementStillCompleteOnTime) {
  std::optional<bool> finished;
  // The block changes nothing, so no layer animation exists whose end could trigger the
  // completion; the duration still has to be kept.
  View::animate(
      0.25, [] {}, [&](bool ok) { finished = ok; });
  clock->advance(0.2);
  EXPECT_FALSE(finished);
  clock->advance(0.05);
  EXPECT_EQ(finished, true);

  finished.reset();
  View::animate(
      0, [&] { box->setAlpha(0.5); }, [&](bool ok) { finished = ok; });
  EXPECT_FALSE(finished);  // on the next turn of the run loop
  // The clock does not move here: a completion of zero duration needs a turn of the loop, not
  // time.
  drain();
  EXPECT_EQ(finished, true);
  EXPECT_TRUE(box->layer()->animationKeys().empty());

  // The outer call wins over the duration given to the animation nested in it.
  View::performWithoutAnimation([&] { View::animate(1, [&] { box->setAlpha(1); }); });
  EXPECT_TRUE(box->layer()->animationKeys().empty());
}

TEST_F(AnimationTest, KeyedLayerAnimationsAndGroups) {
  auto arc = ui::ShapeLayer::make();
  arc->setStrokeEnd(0);
  box->layer()->addSublayer(arc);
  auto grow = ui::BasicAnimation::make("strokeEnd");
  grow->fromValue = 0.0;
  grow->toValue = 1.0;
  grow->duration = 90;
  grow->timingFunction = ui::TimingFunction::Linear;
  // Together with the same setting on the group, this keeps the end value on screen after the 90 s
  // are over.
  grow->removedOnCompletion = false;
  auto group = ui::AnimationGroup::make({grow});
  group->duration = 90;
  group->removedOnCompletion = false;
  std::vector<bool> stops;
  group->didStop = [&](bool ok) { stops.push_back(ok); };
  arc->addAnimation(group, "group");
  grow->duration = 1;  // the layer keeps its own copy
  clock->advance(45);
  // 45 of 90 s is half way. Had the change of duration to 1 reached the layer, this would already
  // read 1.
  EXPECT_NEAR(std::get<double>(arc->presentationValue("strokeEnd")), 0.5, 1e-9);
  EXPECT_EQ(arc->strokeEnd(), 0);  // the model is untouched
  clock->advance(50);
  EXPECT_EQ(stops, std::vector<bool>{true});
  EXPECT_EQ(std::get<double>(arc->presentationValue("strokeEnd")), 1);  // held at its end
  EXPECT_EQ(arc->animationKeys(), std::vector<std::string>{"group"});
  arc->removeAllAnimations();
  EXPECT_EQ(stops, std::vector<bool>{true});  // told once
  // With the animation gone the screen falls back to the model value, which stayed 0 throughout.
  EXPECT_EQ(std::get<double>(arc->presentationValue("strokeEnd")), 0);

  // A fade keyed by name; a new one under the same key stops the old one unfinished.
  auto fade = ui::BasicAnimation::make("opacity");
  fade->fromValue = 0.5;
  fade->toValue = 1.0;
  fade->duration = 0.7;
  fade->didStop = [&](bool ok) { stops.push_back(ok); };
  box->layer()->addAnimation(fade, "k_fade");
  EXPECT_TRUE(box->layer()->isAnimating("k_fade"));
  box->layer()->addAnimation(fade, "k_fade");
  EXPECT_EQ(stops, (std::vector<bool>{true, false}));
  fade->speed = 2;
  box->layer()->addAnimation(fade, "k_fade");  // at double speed it ends after 0.35 s
  clock->advance(0.35);
  // The third add stopped the second fade with false, then the third ran out with true. After the
  // group's true and the first fade's false, that makes four reports.
  EXPECT_EQ(stops.back(), true);
  EXPECT_EQ(stops.size(), 4u);
}

namespace {
struct Meter {
  int ticks = 0;
  double lastStamp = 0;
  void tick(ui::DisplayLink& link) {
    ++ticks;
    lastStamp = link.timestamp();
  }
};
}  // namespace

TEST_F(AnimationTest, DisplayLinkTicksSixtyTimesASecondAndStopsWithItsTarget) {
  auto meter = std::make_shared<Meter>();
  auto link = ui::DisplayLink::make(meter, &Meter::tick);
  std::weak_ptr<ui::DisplayLink> weakLink = link;
  link->addToRunLoop();
  // The tiny excess keeps the sixtieth tick inside the interval even if adding up sixtieths rounds
  // slightly above 1.
  clock->advance(1.0 + 1e-9);
  EXPECT_EQ(meter->ticks, 60);
  EXPECT_NEAR(meter->lastStamp, clock->monotonic(), 1.0 / 60);
  link->setPaused(true);
  clock->advance(0.5);
  EXPECT_EQ(meter->ticks, 60);
  link->setPaused(false);

  // The link does not keep its target; once the target is gone it stops by itself.
  std::weak_ptr<Meter> weakMeter = meter;
  meter.reset();
  EXPECT_TRUE(weakMeter.expired());
  link.reset();
  EXPECT_FALSE(weakLink.expired());  // the run loop keeps a running link
  // Time for a few frames: the next one finds the target gone, and the run loop lets go of the
  // link.
  clock->advance(0.1);
  EXPECT_TRUE(weakLink.expired());
}

TEST_F(AnimationTest, InvalidatedLinkNeverFiresAgain) {
  int ticks = 0;
  // Serves only as the target whose lifetime the link watches; the counting is done by the
  // closure.
  auto owner = std::make_shared<int>(0);
  auto link = ui::DisplayLink::make(owner, [&](ui::DisplayLink&) { ++ticks; });
  link->addToRunLoop();
  clock->advance(0.05);
  // 0.05 s at 60 ticks a second gives 3.
  EXPECT_EQ(ticks, 3);
  link->invalidate();
  clock->advance(1);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(link->isValid());
}
