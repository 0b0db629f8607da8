/*
 * Checks how a ScrollView turns touches and offset changes into movement, and which delegate calls
 * go with them. Touches are simulated and time moves only when a test advances the clock, so a
 * glide, a spring or an animation can be inspected midway and again after its end. Recorder keeps
 * the delegate's calls in order, and the tests compare that list with the offset. The same finger
 * path gives different results depending on whether the finger rests before it lifts.
 */
#include <gtest/gtest.h>

#include "UITestWindow.h"
#include "ui/ScrollView.h"

using ui::Point;
using ui::ScrollView;

namespace {

// Writes down the delegate's calls in order.
class Recorder : public ui::ScrollViewDelegate {
 public:
  std::vector<std::string> calls;
  // Counted apart from calls: the number of scroll notices depends on how many steps a movement
  // takes, and would make the exact comparisons of the list impossible.
  int scrolls = 0;
  void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
  void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("willBeginDragging"); }
  void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
    // The flag becomes part of the recorded text, so comparing the list also checks whether the
    // release was announced as leading to a deceleration.
    calls.push_back(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
  }
  void scrollViewWillBeginDecelerating(ScrollView&) override { calls.push_back("willBeginDecelerating"); }
  void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("didEndScrollingAnimation"); }
};

class ScrollViewTest : public UITestWindow {
 protected:
  void SetUp() override {
    UITestWindow::SetUp();
    scroll = ScrollView::make({0, 0, 375, 600});
    scroll->setContentSize({375, 3000});
    scroll->setDelegate(recorder);
    window->addSubview(scroll);
  }
  std::shared_ptr<ScrollView> scroll;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ScrollViewTest, AFlickDragsThenGlidesOnTheClockAndEndsDecelerating) {
  // That is about 3000 points per second at the release. The offset may grow to 3000 - 600 = 2400
  // at most.
  drag({200, 500}, {200, 200}, 6, 0.1);  // 300 points in 0.1 s: a flick
  double released = scroll->contentOffset().y;
  EXPECT_NEAR(released, 300, 1);  // the drag moved the content with the finger
  EXPECT_TRUE(scroll->isDecelerating());
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"willBeginDragging", "didEndDragging(decelerate)", "willBeginDecelerating"}));
  advance(1);
  EXPECT_GT(scroll->contentOffset().y, released + 500);  // still gliding on
  advance(5);
  EXPECT_FALSE(scroll->isDecelerating());
  EXPECT_EQ(recorder->calls.back(), "didEndDecelerating");
  EXPECT_LE(scroll->contentOffset().y, scroll->maximumContentOffset().y);
  // The end must be told once, although the clock runs on after the glide has stopped.
  EXPECT_EQ(std::count(recorder->calls.begin(), recorder->calls.end(), "didEndDecelerating"), 1);
}

TEST_F(ScrollViewTest, APullPastTheTopIsDampedAndSpringsBackToTheTop) {
  dragAndHold({200, 100}, {200, 300});  // 200 points down from the resting top
  // Half of the pull shows past the edge.
  EXPECT_NEAR(scroll->contentOffset().y, -100, 1);
  EXPECT_EQ(recorder->calls.back(), "willBeginDecelerating");  // released without speed: the spring
  advance(1.5);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
  EXPECT_EQ(recorder->calls.back(), "didEndDecelerating");
}

TEST_F(ScrollViewTest, AReleaseWithoutSpeedInsideTheContentDoesNotDecelerate) {
  // The finger rests before it lifts, and the offset lies between the edges: with neither speed
  // nor an edge to return to, no deceleration calls may follow.
  dragAndHold({200, 500}, {200, 300});
  EXPECT_NEAR(scroll->contentOffset().y, 200, 1);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"willBeginDragging", "didEndDragging"}));
  EXPECT_FALSE(scroll->isDecelerating());
}

TEST_F(ScrollViewTest, AnimatedOffsetMovesOnTheClockAndTellsItsEnd) {
  scroll->setContentOffset({0, 400}, true);
  // The call only starts the animation. The offset stays at 0 until the clock moves, is on its way
  // at 0.15 s and has arrived at 0.35 s.
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
  advance(0.15);
  EXPECT_GT(scroll->contentOffset().y, 0);
  EXPECT_LT(scroll->contentOffset().y, 400);
  advance(0.2);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 400);
  // Movement started by code reports only its end, with no dragging or deceleration calls.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"didEndScrollingAnimation"}));
  EXPECT_GT(recorder->scrolls, 5);

  scroll->setContentOffset({0, std::nan("")});  // refused with a warning
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 400);
  EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(ScrollViewTest, ContentThatFitsDoesNotTakeThePanUnlessItBounces) {
  // 300 points of content in a 600-point view leave nothing to scroll, so the drag must not even
  // begin.
  scroll->setContentSize({375, 300});
  drag({200, 300}, {200, 100}, 5, 0.5);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
  EXPECT_TRUE(recorder->calls.empty());
  scroll->alwaysBounceVertical = true;
  dragAndHold({200, 300}, {200, 200});
  EXPECT_GT(scroll->contentOffset().y, 0);  // past the bottom edge, damped
  EXPECT_EQ(recorder->calls.front(), "willBeginDragging");
}

TEST_F(ScrollViewTest, ADestroyedScrollViewStopsItsGlide) {
  std::weak_ptr<ScrollView> weak = scroll;
  drag({200, 500}, {200, 200}, 6, 0.1);
  // Without a running glide the rest of the test would prove nothing, so it stops here if there is
  // none.
  ASSERT_TRUE(scroll->isDecelerating());
  scroll->removeFromSuperview();
  // The window gave up its reference in the line before and this gives up the fixture's, so the
  // weak pointer expires only if the running glide holds none.
  scroll.reset();
  EXPECT_TRUE(weak.expired());  // the display link does not keep it
  advance(2);                   // and nothing runs on a dead view
}

}  // namespace
