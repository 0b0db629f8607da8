// Rendering of view trees: geometry, look, groups, masks, shape and gradient layers, and what
// animations show on the manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <numbers>

#include "TempRoot.h"
#include "platform/Clock.h"
#include "ui/Animation.h"
#include "ui/GradientLayer.h"
#include "ui/Render.h"
#include "ui/ShapeLayer.h"
#include "ui/View.h"

namespace {

using Px = ui::Image::Pixel;
const Px kRed{0, 0, 255, 255}, kBlue{255, 0, 0, 255}, kWhite{255, 255, 255, 255}, kClear{0, 0, 0, 0};

std::shared_ptr<ui::View> box(ui::Rect frame, ui::Color color) {
  auto v = ui::View::make(frame);
  v->setBackgroundColor(color);
  return v;
}

// A view that draws a cross over its bounds in its own draw hook.
class CrossView : public ui::View {
 public:
  using View::View;
  ui::Rect drawnIn;
  void draw(ui::Canvas& canvas, const ui::Rect& rect) override {
    drawnIn = rect;
    canvas.fillRect({rect.x(), rect.midY() - 1, rect.width(), 2}, ui::Color::rgb(0, 0, 1));
  }
};

}  // namespace

TEST(RenderTest, TreeGeometryScrollOffsetAndTransforms) {
  auto root = box({0, 0, 40, 40}, ui::Color::white());
  auto a = box({10, 10, 20, 20}, ui::Color::rgb(1, 0, 0));
  auto inner = box({5, 5, 4, 4}, ui::Color::rgb(0, 0, 1));
  root->addSubview(a);
  a->addSubview(inner);
  auto image = ui::render(*root, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (ui::Size{40, 40}));
  EXPECT_EQ(image->pixelAt(5, 5), kWhite);
  EXPECT_EQ(image->pixelAt(12, 12), kRed);
  EXPECT_EQ(image->pixelAt(16, 16), kBlue);  // 10 + 5 ... 10 + 9
  EXPECT_EQ(image->pixelAt(19, 19), kRed);

  // The bounds origin scrolls the content: the subview moves up by 8.
  root->setBounds({0, 8, 40, 40});
  EXPECT_EQ(ui::render(*root, 1)->pixelAt(12, 4), kRed);
  root->setBounds({0, 0, 40, 40});

  // A half turn about the centre puts the inner square in the other corner of its parent.
  a->setTransform(ui::AffineTransform::rotation(std::numbers::pi));
  auto turned = ui::render(*root, 2);
  EXPECT_EQ(turned->pixelAt(2 * 16, 2 * 16), kRed);
  EXPECT_EQ(turned->pixelAt(2 * 23, 2 * 23), kBlue);  // 30 - 9 ... 30 - 5
}

TEST(RenderTest, HiddenAlphaAndOwnDrawing) {
  auto root = box({0, 0, 20, 10}, ui::Color::clear());
  auto half = box({0, 0, 10, 10}, ui::Color::black());
  auto overlap = box({5, 0, 10, 10}, ui::Color::black());
  half->setAlpha(0.5);
  half->addSubview(overlap);  // reaches past its parent: still drawn, inside the same group
  auto hidden = box({15, 0, 5, 10}, ui::Color::white());
  hidden->setHidden(true);
  auto cross = std::make_shared<CrossView>(ui::Rect{0, 0, 20, 10});
  root->addSubview(half);
  root->addSubview(hidden);
  auto image = ui::render(*root, 1);
  EXPECT_EQ(image->pixelAt(2, 2).a, 128);
  EXPECT_EQ(image->pixelAt(7, 2).a, 128);  // overlapping children do not add up in a group
  EXPECT_EQ(image->pixelAt(12, 2).a, 128);
  EXPECT_EQ(image->pixelAt(17, 2), kClear);

  ui::render(*cross, 1);
  EXPECT_EQ(cross->drawnIn, (ui::Rect{0, 0, 20, 10}));
  EXPECT_EQ(ui::render(*cross, 1)->pixelAt(10, 5), kBlue);
}

TEST(RenderTest, RoundedClipBorderAndShadow) {
  auto root = box({0, 0, 60, 60}, ui::Color::white());
  auto card = box({10, 10, 40, 40}, ui::Color::rgb(0, 0, 1));
  card->layer()->setCornerRadius(10);
  card->setClipsToBounds(true);
  card->addSubview(box({-5, 20, 60, 5}, ui::Color::rgb(1, 0, 0)));  // sticks out on both sides
  card->layer()->setBorderWidth(2);
  card->layer()->setBorderColor(ui::Color::black());
  root->addSubview(card);
  auto image = ui::render(*root, 1);
  EXPECT_EQ(image->pixelAt(11, 11), kWhite);  // the rounded corner is cut away
  EXPECT_EQ(image->pixelAt(20, 20), kBlue);
  EXPECT_EQ(image->pixelAt(30, 32), kRed);                // the stripe inside the card
  EXPECT_EQ(image->pixelAt(7, 32), kWhite);               // and not outside it
  EXPECT_EQ(image->pixelAt(30, 10), (Px{0, 0, 0, 255}));  // the border covers the edge...
  EXPECT_EQ(image->pixelAt(10, 32), (Px{0, 0, 0, 255}));  // ...over the subviews too

  auto shadowed = box({0, 0, 60, 60}, ui::Color::white());
  auto floating = box({10, 10, 20, 20}, ui::Color::white());
  floating->layer()->setShadowOpacity(1);
  floating->layer()->setShadowOffset({0, 10});
  floating->layer()->setShadowRadius(0);
  shadowed->addSubview(floating);
  auto withShadow = ui::render(*shadowed, 1);
  EXPECT_EQ(withShadow->pixelAt(20, 35), (Px{0, 0, 0, 255}));  // below the square
  EXPECT_EQ(withShadow->pixelAt(20, 25), kWhite);              // the square over its shadow
  floating->setClipsToBounds(true);                            // clipping takes the shadow away
  EXPECT_EQ(ui::render(*shadowed, 1)->pixelAt(20, 35), kWhite);
}

TEST(RenderTest, GradientMaskFadesTheView) {
  auto fade = box({0, 0, 30, 10}, ui::Color::white());
  auto mask = ui::GradientLayer::make();
  mask->setFrame(fade->bounds());
  mask->setColors({ui::Color::clear(), ui::Color::white(), ui::Color::white()});
  mask->setLocations(std::vector<double>{0, 0.5, 1});
  mask->setStartPoint({0, 0.5});
  mask->setEndPoint({1, 0.5});
  fade->layer()->setMask(mask);
  auto image = ui::render(*fade, 1);
  EXPECT_LT(image->pixelAt(0, 5).a, 20);
  EXPECT_GT(image->pixelAt(10, 5).a, image->pixelAt(4, 5).a);
  EXPECT_EQ(image->pixelAt(20, 5), kWhite);
  EXPECT_EQ(image->pixelAt(29, 5), kWhite);
}

TEST(RenderTest, ShapeLayerStrokeEndOnTheClock) {
  platform::ManualClockGuard clock;
  auto view = box({0, 0, 40, 10}, ui::Color::clear());
  auto line = ui::ShapeLayer::make();
  line->setFrame(view->bounds());
  ui::BezierPath path;
  path.moveTo({0, 5});
  path.lineTo({40, 5});
  line->setPath(path);
  line->setFillColor(std::nullopt);
  line->setStrokeColor(ui::Color::rgb(1, 0, 0));
  line->setLineWidth(4);
  line->setStrokeEnd(0);
  view->layer()->addSublayer(line);
  EXPECT_EQ(ui::render(*view, 1)->pixelAt(2, 5), kClear);

  auto grow = ui::BasicAnimation::make("strokeEnd");
  grow->fromValue = 0.0;
  grow->toValue = 1.0;
  grow->duration = 10;
  grow->timingFunction = ui::TimingFunction::Linear;
  grow->removedOnCompletion = false;
  line->addAnimation(grow, "grow");
  clock->advance(5);
  auto halfway = ui::render(*view, 1);
  EXPECT_EQ(halfway->pixelAt(10, 5), kRed);
  EXPECT_EQ(halfway->pixelAt(30, 5), kClear);
  clock->advance(5);
  EXPECT_EQ(ui::render(*view, 1)->pixelAt(38, 5), kRed);
}

TEST(RenderTest, PicturesAtTheScaleAndAsFiles) {
  kztest::TempDir dir;
  auto view = box({0, 0, 10, 5}, ui::Color::rgb(0, 1, 0));
  auto snap = ui::snapshot(*view, 4);
  EXPECT_EQ(snap->pixelWidth(), 40);
  EXPECT_EQ(snap->scale(), 4);
  EXPECT_TRUE(ui::renderPNG(*view, dir.path() / "v.png", 2));
  auto back = ui::Image::contentsOfFile(dir.path() / "v.png");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 20);
  EXPECT_FALSE(ui::render(*ui::View::make({0, 0, 0, 10}), 2));
  EXPECT_FALSE(ui::renderPNG(*view, dir.path() / "no-such-folder" / "v.png", 2));
}
