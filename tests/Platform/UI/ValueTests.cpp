// The value types of the view layer: rectangles, transforms, colours, fonts, design points.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/Settings.h"
#include "ui/BezierPath.h"
#include "ui/Color.h"
#include "ui/Device.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Screen.h"

using ui::AffineTransform;
using ui::Color;
using ui::Point;
using ui::Rect;
using ui::Size;

// Each pair is asked both ways round, because the answer must not depend on which rectangle makes
// the call. What counts is shared interior, not area: a rectangle of zero width still intersects
// when it lies inside the other, while a shared edge or corner is not enough.
TEST(Rect, EmptinessAndIntersectionRules) {
  struct Case {
    Rect a, b;
    bool intersects;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, true},
      {{0, 0, 10, 10}, {10, 0, 10, 10}, false},  // side by side: they only touch
      {{0, 0, 10, 10}, {0, 10, 10, 10}, false},  // one above the other
      {{0, 0, 10, 10}, {10, 10, 5, 5}, false},   // corners touch
      {{0, 0, 10, 10}, {5, 2, 0, 4}, true},      // a line through the interior
      {{0, 0, 10, 10}, {10, 2, 0, 4}, false},    // a line on the edge
      {{10, 10, -10, -10}, {5, 5, 1, 1}, true},  // negative sizes are standardized
      {{0, 0, 10, 10}, {-5, -5, 4.9, 20}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.intersects(c.b), c.intersects) << ui::toString(c.a) << " " << ui::toString(c.b);
    EXPECT_EQ(c.b.intersects(c.a), c.intersects);
  }
  // One side that is zero, negative or not a number makes the whole rectangle empty. NAN needs its
  // own case because a plain width <= 0 test is false for it.
  EXPECT_TRUE(Rect(0, 0, 0, 10).isEmpty());
  EXPECT_TRUE(Rect(0, 0, 10, -1).isEmpty());
  EXPECT_TRUE(Rect(0, 0, NAN, 1).isEmpty());
  EXPECT_FALSE(Rect(0, 0, 0.5, 0.5).isEmpty());

  // The overlap runs from 5 to 10 on both axes. Rectangles that only touch give the default Rect,
  // not a zero-width strip at x 10.
  EXPECT_EQ(Rect(0, 0, 10, 10).intersection({5, 5, 10, 10}), Rect(5, 5, 5, 5));
  EXPECT_EQ(Rect(0, 0, 10, 10).intersection({10, 0, 10, 10}), Rect());
  // The union reaches to the larger far edges: max(10, 20 + 5) across and max(10, 5 + 20) down,
  // both 25.
  EXPECT_EQ(Rect(0, 0, 10, 10).unionWith({20, 5, 5, 20}), Rect(0, 0, 25, 25));
  EXPECT_EQ(Rect(0, 0, 10, 10).unionWith({}), Rect(0, 0, 10, 10));  // an empty rect adds nothing
  // The insets are given as top, left, bottom, right: x 2, y 1, width 100 - 2 - 4 = 94, height 50
  // - 1 - 3 = 46.
  EXPECT_EQ(Rect(0, 0, 100, 50).insetBy(ui::EdgeInsets{1, 2, 3, 4}), Rect(2, 1, 94, 46));
  EXPECT_TRUE(Rect(0, 0, 10, 10).contains(Point{0, 0}));
  EXPECT_FALSE(Rect(0, 0, 10, 10).contains(Point{10, 5}));  // the far edges belong to the neighbour
}

TEST(AffineTransform, ConcatenationOrderInverseAndBoxes) {
  // a.concat(b) applies a first and b second. Here 1 x 2 + 10 = 12 and 1 x 3 + 20 = 23; the other
  // order below moves first, so (1 + 10) x 2 = 22 and (1 + 20) x 3 = 63.
  auto scaleThenMove = AffineTransform::scale(2, 3).concat(AffineTransform::translation(10, 20));
  EXPECT_EQ(scaleThenMove.apply(Point{1, 1}), (Point{12, 23}));
  auto moveThenScale = AffineTransform::translation(10, 20).concat(AffineTransform::scale(2, 3));
  EXPECT_EQ(moveThenScale.apply(Point{1, 1}), (Point{22, 63}));
  // translated() and scaled() act first, as the platform's Translate and Scale do.
  EXPECT_EQ(AffineTransform::scale(2, 2).translated(5, 0).apply(Point{0, 0}), (Point{10, 0}));

  // Rotation, uneven scale and translation are mixed so that an inverse which handles only one of
  // them, or undoes them in the wrong order, misses the starting point.
  auto t = AffineTransform::rotation(0.7).concat(AffineTransform::scale(1.5, 0.5)).translated(3, -4);
  Point p{7.25, -3.5};
  Point back = t.inverted().apply(t.apply(p));
  EXPECT_NEAR(back.x, p.x, 1e-12);
  EXPECT_NEAR(back.y, p.y, 1e-12);
  // A zero scale on one axis flattens the plane to a line, so there is no way back.
  EXPECT_FALSE(AffineTransform::scale(0, 1).isInvertible());

  // A transformed rectangle is the upright box around its turned corners. The corners lie √2 from
  // the origin and land on the axes after 45 degrees, so the box runs from -√2 to √2.
  Rect box = AffineTransform::rotation(std::numbers::pi / 4).apply(Rect(-1, -1, 2, 2));
  EXPECT_NEAR(box.width(), 2 * std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(box.x(), -std::sqrt(2.0), 1e-12);
}

TEST(Color, HexTextGreyAndHsb) {
  struct Case {
    const char* text;
    std::optional<std::string> hex;
  } cases[] = {
      {"#1E2539", "#1E2539"},     {"1e2539", "#1E2539"},    {"CECECE", "#CECECE"},
      {" #00c27f ", "#00C27F"},   {"#1E253", std::nullopt}, {"1E25390", std::nullopt},
      {"##1E2539", std::nullopt}, {"GG0000", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto color = Color::parseHex(c.text);
    // A mismatch ends the test here, so a parsed colour below means c.hex holds a value and may be
    // dereferenced.
    ASSERT_EQ(color.has_value(), c.hex.has_value()) << c.text;
    if (color) {
      EXPECT_EQ(color->hexString(), *c.hex);
      EXPECT_EQ(color->alpha, 1);
    }
  }
  // Unlike parseHex, hex has no empty result to return: unreadable text becomes the clear colour.
  EXPECT_EQ(Color::hex("nonsense"), Color::clear());
  EXPECT_EQ(Color::grey(0.29), Color::rgb(0.29, 0.29, 0.29, 1));
  EXPECT_EQ(Color::grey(0.75, 0.5).alpha, 0.5);
  // Components are clamped to 0...1, and NAN becomes 0.
  EXPECT_EQ(Color::rgb(2, -1, NAN, 1.5), Color::rgb(1, 0, 0, 1));

  // The hue works out at 0.171. Hue, saturation and brightness must survive the trip through the
  // stored colour and back.
  Color c = Color::hsb(0.27 * (50.0 / 60 - 0.2), 1, 0.9);
  double h, s, b;
  c.getHSB(h, s, b);
  EXPECT_NEAR(h, 0.27 * (50.0 / 60 - 0.2), 1e-12);
  EXPECT_NEAR(s, 1, 1e-12);
  EXPECT_NEAR(b, 0.9, 1e-12);
  // Hue is a fraction of a full turn: 0 is red and a third of the way round is green.
  EXPECT_EQ(Color::hsb(0, 1, 1).hexString(), "#FF0000");
  EXPECT_EQ(Color::hsb(1.0 / 3, 1, 1).hexString(), "#00FF00");
}

// Puts the shared settings and screen back when a test ends, even if an ASSERT leaves it early.
// The settings are reset first, since the reload has to see the host values again.
class SettingsGuard {
 public:
  ~SettingsGuard() {
    platform::Settings::shared().resetHostValues();
    ui::Screen::main().reload();
  }
};

TEST(Font, FacesFollowTheSystemVersionNumerically) {
  SettingsGuard guard;
  struct Case {
    const char* version;
    const char* regular;
    const char* semibold;
  } cases[] = {
      {"8.4", "AppleSDGothicNeo-Regular", "AppleSDGothicNeo-Bold"},
      {"9", "AppleSDGothicNeo-Regular", "AppleSDGothicNeo-Bold"},  // "9" sorts before "9.0"
      {"9.0", "PingFangSC-Regular", "PingFangSC-Semibold"},
      {"10.3.1", "PingFangSC-Regular", "PingFangSC-Semibold"},  // 10 > 9, not "1" < "9"
      {"12.0", "PingFangSC-Regular", "PingFangSC-Semibold"},
  };
  for (const auto& c : cases) {
    platform::Settings::shared().set("KZ_SYSTEM_VERSION", c.version);
    EXPECT_EQ(ui::Font::regular(14).name, c.regular) << c.version;
    EXPECT_EQ(ui::Font::semibold(14).name, c.semibold) << c.version;
  }
  // Parts are compared as numbers from the left, so a leading zero does not matter, and a version
  // with an extra part is the later one.
  EXPECT_EQ(ui::Device::compareVersions("9.0", "10.0"), -1);
  EXPECT_EQ(ui::Device::compareVersions("09.0", "9.0"), 0);
  EXPECT_EQ(ui::Device::compareVersions("9.0.1", "9.0"), 1);
  EXPECT_TRUE(ui::Font::named("Menlo", 14));
  EXPECT_FALSE(ui::Font::named("Comic Sans", 14));
  EXPECT_TRUE(ui::Font::boldSystemFont(15).isBold());
}

// The result is n x width / 375, rounded up: 60 on a 414-point screen is 66.24, so 67, and 45 on
// 390 is 46.8, so 47.
TEST(DesignPoints, CeilingOfTheScaledLengthComputedExactly) {
  SettingsGuard guard;
  struct Case {
    const char* screen;
    double n, expected;
  } cases[] = {
      {"375x667@2", 40, 40}, {"414x896@3", 375, 414},  // 414 / 375 * 375 would give 415
      {"414x896@3", 60, 67}, {"320x568@2", 9, 8},      // 7.68 up to 8
      {"390x844@3", 45, 47}, {"414x896@3", 0, 0},
  };
  for (const auto& c : cases) {
    platform::Settings::shared().set("KZ_SCREEN", c.screen);
    // The reload makes the screen take up the size just set, before ui::S reads its width.
    ui::Screen::main().reload();
    EXPECT_EQ(ui::S(c.n), c.expected) << c.screen << " " << c.n;
  }
  // The width is read afresh at each use.
  ui::Screen::main().setBounds({0, 0, 750, 1000});
  // 10 x 750 / 375 = 20. These bounds bypass the setting, and the guard's reload discards them.
  EXPECT_EQ(ui::S(10), 20);
}

TEST(Screen, SettingTextIsParsedOrRefused) {
  Size size;
  double scale = 0;
  EXPECT_TRUE(ui::Screen::parse("375x812@2", size, scale));
  EXPECT_EQ(size, (Size{375, 812}));
  EXPECT_EQ(scale, 2);
  EXPECT_TRUE(ui::Screen::parse("320x480", size, scale));
  // The scale was 2 after the call above, so this shows that a missing scale is written as 1 and
  // not just left alone.
  EXPECT_EQ(scale, 1);
  for (const char* bad : {"375", "x812@2", "375x812@", "375x-812", "375x812@0", "axb@c"})
    EXPECT_FALSE(ui::Screen::parse(bad, size, scale)) << bad;
}

TEST(BezierPath, ArcsTrimsAndBounds) {
  // A circle of radius 38 starting at the top, as a count-down ring draws it.
  auto ring = ui::BezierPath::arc({40, 40}, 38, -std::numbers::pi / 2, 3 * std::numbers::pi / 2, true);
  EXPECT_NEAR(ring.length(), 2 * std::numbers::pi * 38, 0.05);
  EXPECT_NEAR(ring.bounds().width(), 76, 1);  // control points reach a little past the circle
  // trimmed takes fractions of the path's length. Flattening leaves plain points, so the first
  // element holds the start and currentPoint the end.
  auto firstQuarter = ring.trimmed(0, 0.25).flattened();
  ASSERT_FALSE(firstQuarter.isEmpty());
  Point start = firstQuarter.elements().front().points[0], end = firstQuarter.currentPoint();
  EXPECT_NEAR(start.x, 40, 1e-9);  // top
  EXPECT_NEAR(start.y, 2, 1e-9);
  EXPECT_NEAR(end.x, 78, 0.05);  // a quarter on, clockwise on screen: the right
  EXPECT_NEAR(end.y, 40, 0.05);
  // A trim whose start is not before its end gives an empty path; it does not wrap round.
  EXPECT_TRUE(ring.trimmed(0.5, 0.5).isEmpty());
  EXPECT_TRUE(ring.trimmed(0.7, 0.2).isEmpty());

  auto box = ui::BezierPath::roundedRect({0, 0, 100, 50}, 10);
  EXPECT_NEAR(box.bounds().x(), 0, 1e-9);
  EXPECT_NEAR(box.bounds().width(), 100, 1e-9);
  EXPECT_NEAR(box.bounds().height(), 50, 1e-9);
  // The corners take 10 off both ends of the sides, leaving 80 and 30, and the four quarter arcs
  // add up to one circle of radius 10.
  EXPECT_NEAR(box.length(), 2 * (80 + 30) + 2 * std::numbers::pi * 10, 0.05);
  auto square = ui::BezierPath::rect({0, 0, 10, 10});
  EXPECT_DOUBLE_EQ(square.length(), 40);  // the closing side counts
  // The outline is 40 long and starts at the origin, so the trim runs from 10 along it, the top
  // right corner, to 30, the bottom left.
  auto half = square.trimmed(0.25, 0.75);
  EXPECT_EQ(half.elements().front().points[0], (Point{10, 0}));
  EXPECT_EQ(half.currentPoint(), (Point{0, 10}));
}
