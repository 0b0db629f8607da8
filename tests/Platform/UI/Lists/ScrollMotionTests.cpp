#include <gtest/gtest.h>

#include "ui/ScrollMotion.h"

using ui::ScrollMotion;

namespace {

// Steps a motion at 60 frames per second until it ends; returns the frames it took.
int settle(ScrollMotion& m, double* extreme = nullptr, int limit = 600) {
  int frames = 0;
  while (!m.finished() && frames < limit) {
    double y = m.step(1.0 / 60);
    if (extreme && (y < *extreme)) *extreme = y;
    ++frames;
  }
  return frames;
}

TEST(ScrollMotion, AGlideTravelsVelocityTimesTheDecayIntegralAndStops) {
  ScrollMotion m(0, 1000, 0, 10000, true);
  int frames = settle(m);
  // The whole glide of v0 * rate^(1000 t) is v0 / (-1000 ln rate) = 499.5 for 1000 pt/s; it stops
  // when the speed falls below 10 pt/s, 1% of v0, so it covers 99% of that.
  EXPECT_NEAR(m.offset(), 499.5 * 0.99, 1.0);
  EXPECT_TRUE(m.finished());
  EXPECT_GT(frames, 60 * 2);  // ln(0.01) / (1000 ln 0.998) = 2.3 s
  EXPECT_LT(frames, 60 * 3);
}

TEST(ScrollMotion, AGlidePastTheEdgeSpringsBackExactlyToIt) {
  struct Case {
    double start, velocity;
    bool bounces;
    double rest;
  };
  const Case cases[] = {
      {900, 3000, true, 1000},   // runs past the bottom edge, springs back
      {100, -3000, true, 0},     // past the top
      {900, 3000, false, 1000},  // without bounce: stops at the edge
      {-60, 0, true, 0},         // released while pulled down: springs back
      {500, 5, true, 500},       // too slow to move at all
  };
  for (const auto& c : cases) {
    ScrollMotion m(c.start, c.velocity, 0, 1000, c.bounces);
    double lowest = c.start;
    settle(m, &lowest);
    EXPECT_TRUE(m.finished()) << c.start << " " << c.velocity;
    EXPECT_DOUBLE_EQ(m.offset(), c.rest) << c.start << " " << c.velocity;
  }
}

TEST(ScrollMotion, OvershootIsBoundedAndNeverCrossesIntoTheContent) {
  ScrollMotion m(-80, 0, 0, 1000, true);
  double y = m.offset();
  for (int i = 0; i < 200 && !m.finished(); ++i) {
    double next = m.step(1.0 / 60);
    EXPECT_LE(next, 0);
    EXPECT_GE(next, y);  // monotonic return
    y = next;
  }
  EXPECT_TRUE(m.finished());
}

TEST(ScrollMotion, DragPastAnEdgeIsDampedAndResumesFromWhereItWas) {
  // Content rests in [0, 1000]; a finger moving down by t pulls the offset to -t.
  EXPECT_DOUBLE_EQ(ScrollMotion::dragged(200, 50, 0, 1000, true), 150);
  EXPECT_DOUBLE_EQ(ScrollMotion::dragged(20, 100, 0, 1000, true), -40);  // 80 past: half of it
  EXPECT_DOUBLE_EQ(ScrollMotion::dragged(20, 100, 0, 1000, false), 0);
  EXPECT_DOUBLE_EQ(ScrollMotion::dragged(990, -30, 0, 1000, true), 1010);
  // A drag that starts while pulled (at -40) continues the same rubber band: back to 0 after 80.
  EXPECT_DOUBLE_EQ(ScrollMotion::dragged(-40, -80, 0, 1000, true), 0);
  EXPECT_DOUBLE_EQ(ScrollMotion::dragged(-40, 20, 0, 1000, true), -50);
  // Content shorter than the view: the only resting place is the top.
  EXPECT_DOUBLE_EQ(ScrollMotion::dragged(0, -100, 0, -300, true), 50);
}

}  // namespace
