// The canvas: sizes, painting in premultiplied pixels, clipping, images (upright, raw, tinted),
// groups with alpha and shadows.
#include <gtest/gtest.h>

#include "ui/Canvas.h"

namespace {

using Px = ui::Image::Pixel;

// A w x h image from rows of pixels given as B, G, R, A.
std::shared_ptr<ui::Image> imageOf(int w, int h, const std::vector<Px>& pixels) {
  // The bytes are laid down in the order fromPixels reads them, four to a pixel, row after row
  // from the top.
  std::vector<uint8_t> data;
  for (const auto& p : pixels) data.insert(data.end(), {p.b, p.g, p.r, p.a});
  return ui::Image::fromPixels(w, h, data);
}

// The fields are in B, G, R, A order, so red has its 255 in third place.
const Px kRed{0, 0, 255, 255}, kBlue{255, 0, 0, 255}, kClear{0, 0, 0, 0}, kWhite{255, 255, 255, 255};

}  // namespace

TEST(CanvasTest, SizeScaleAndRefusedSizes) {
  auto c = ui::Canvas::make({10.5, 4}, false, 2);
  ASSERT_TRUE(c);
  // 10.5 x 2 = 21 and 4 x 2 = 8 pixels.
  EXPECT_EQ(c->pixelWidth(), 21);
  EXPECT_EQ(c->pixelHeight(), 8);
  EXPECT_EQ(c->makeImage()->size(), (ui::Size{10.5, 4}));
  // A third of 100 times 3 may come out a hair above 100, and plain rounding up would then give
  // 101.
  EXPECT_EQ(ui::Canvas::make({100.0 / 3, 1}, false, 3)->pixelWidth(), 100);  // no extra pixel from rounding
  // Zero, negative, not a number, infinite and too long. The last has just 40000 pixels, so it
  // fails on its side length and not on its area.
  for (ui::Size bad : {ui::Size{0, 5}, ui::Size{5, -1}, ui::Size{NAN, 5}, ui::Size{INFINITY, 5}, ui::Size{40000, 1}})
    EXPECT_FALSE(ui::Canvas::make(bad, false, 1)) << bad.width << "x" << bad.height;
  EXPECT_FALSE(ui::Canvas::make({5, 5}, false, 0));
  EXPECT_FALSE(ui::Canvas::make({9000, 9000}, false, 1));  // over 64 megapixels
}

TEST(CanvasTest, PaintsPremultipliedPixelsAtTheScale) {
  auto c = ui::Canvas::make({4, 4}, false, 2);
  // At scale 2 the square from 1 to 3 points covers pixels 2 to 5. Half of 255 rounds to 128, and
  // the red is stored already multiplied by the alpha.
  c->fillRect({1, 1, 2, 2}, ui::Color::rgb(1, 0, 0, 0.5));
  EXPECT_EQ(c->pixelAt(1, 1), kClear);
  EXPECT_EQ(c->pixelAt(2, 2), (Px{0, 0, 128, 128}));
  EXPECT_EQ(c->pixelAt(5, 5), (Px{0, 0, 128, 128}));
  EXPECT_EQ(c->pixelAt(6, 6), kClear);
  auto opaque = ui::Canvas::make({2, 2}, true, 1);
  EXPECT_EQ(opaque->pixelAt(0, 0), (Px{0, 0, 0, 255}));  // opaque canvases start black
  opaque->setAlpha(0.5);
  opaque->fillRect({0, 0, 2, 2}, ui::Color::white());
  // Half white over black gives 128 in each colour, and the canvas stays opaque.
  EXPECT_EQ(opaque->makeImage()->pixelAt(1, 1), (Px{128, 128, 128, 255}));
}

TEST(CanvasTest, RoundedClipCutsTheCorners) {
  auto c = ui::Canvas::make({40, 40}, false, 1);
  c->save();
  c->clip(ui::BezierPath::roundedRect({0, 0, 40, 40}, 10));
  c->fillRect({0, 0, 40, 40}, ui::Color::rgb(0, 0, 1));
  c->restore();
  EXPECT_EQ(c->pixelAt(0, 0).a, 0);
  // The pixel's centre is 8.5 from the arc's centre on both axes, about 12.0 away and so outside
  // the radius of 10.
  EXPECT_EQ(c->pixelAt(1, 1).a, 0);
  EXPECT_EQ(c->pixelAt(39, 39).a, 0);
  EXPECT_EQ(c->pixelAt(20, 0), kBlue);  // the middle of an edge is inside
  EXPECT_EQ(c->pixelAt(4, 4).a, 255);   // inside the arc (centre 10,10, radius 10)
  // The arc crosses this pixel: its near corner (3,3) is about 9.9 from the centre and its middle
  // about 10.6, so it is painted in part.
  EXPECT_LT(c->pixelAt(2, 2).a, 255);
  c->save();
  // The rounded clip was undone by restore(), so this one stands alone and cuts at x = 10.
  c->clipToRect({0, 0, 10, 40});
  c->fillRect({0, 0, 40, 40}, ui::Color::white());
  c->restore();
  EXPECT_EQ(c->pixelAt(5, 20), kWhite);
  EXPECT_EQ(c->pixelAt(15, 20), kBlue);
}

TEST(CanvasTest, UprightImagesFollowTheirOrientation) {
  // Stored: a red pixel left of a blue one.
  auto image = imageOf(2, 1, {kRed, kBlue});
  struct Case {
    ui::ImageOrientation o;
    Px first, second;  // of the displayed image, in reading order
  } cases[] = {
      {ui::ImageOrientation::Up, kRed, kBlue},           {ui::ImageOrientation::Down, kBlue, kRed},
      {ui::ImageOrientation::UpMirrored, kBlue, kRed},   {ui::ImageOrientation::DownMirrored, kRed, kBlue},
      {ui::ImageOrientation::Right, kRed, kBlue},        {ui::ImageOrientation::Left, kBlue, kRed},
      {ui::ImageOrientation::LeftMirrored, kRed, kBlue}, {ui::ImageOrientation::RightMirrored, kBlue, kRed},
  };
  for (const auto& k : cases) {
    // The stored pixels stay the same for all the cases. The orientation alone decides how they
    // are shown.
    auto turned = image->withOrientation(k.o);
    ui::Size s = turned->size();
    auto c = ui::Canvas::make(s, false, 1);
    c->drawImage(*turned, {0, 0, s.width, s.height});
    // A quarter turn makes the 2 x 1 image 1 x 2, so the second pixel in reading order is then
    // below the first instead of beside it.
    bool tall = s.height > s.width;
    EXPECT_EQ(c->pixelAt(0, 0), k.first) << static_cast<int>(k.o);
    EXPECT_EQ(tall ? c->pixelAt(0, 1) : c->pixelAt(1, 0), k.second) << static_cast<int>(k.o);
  }
}

TEST(CanvasTest, BitmapsLieUpsideDownUntilTheCanvasIsFlipped) {
  auto image = imageOf(1, 2, {kRed, kBlue});  // red row on top
  auto c = ui::Canvas::make({1, 2}, false, 1);
  c->drawBitmap(*image, {0, 0, 1, 2});
  // The bottom row of the bitmap has landed at the top.
  EXPECT_EQ(c->pixelAt(0, 0), kBlue);
  c->save();
  // Flipped between save() and restore(), so later drawing is not affected. The second draw covers
  // the first completely.
  c->flip();
  c->drawBitmap(*image, {0, 0, 1, 2});
  c->restore();
  EXPECT_EQ(c->pixelAt(0, 0), kRed);
  EXPECT_EQ(c->pixelAt(0, 1), kBlue);
}

TEST(CanvasTest, TemplateTintKeepsOnlyTheAlphaOfTheArtwork) {
  // Artwork in two colours with a transparent and a half-transparent pixel.
  auto art = imageOf(4, 1, {kRed, kBlue, kClear, Px{0, 60, 0, 128}});
  auto c = ui::Canvas::make({4, 1}, false, 1);
  c->drawImage(*art, {0, 0, 4, 1}, ui::Color::hex("1E2539"));
  // 1E2539 read backwards as B, G, R. Red and blue artwork must come out alike.
  EXPECT_EQ(c->pixelAt(0, 0), (Px{0x39, 0x25, 0x1e, 255}));
  EXPECT_EQ(c->pixelAt(1, 0), (Px{0x39, 0x25, 0x1e, 255}));
  EXPECT_EQ(c->pixelAt(2, 0), kClear);
  EXPECT_EQ(c->pixelAt(3, 0).a, 128);
}

TEST(CanvasTest, StretchedImagesKeepTheirCaps) {
  // A 3 x 1 image: red cap, white middle, blue cap; one point caps at scale 1.
  auto art = imageOf(3, 1, {kRed, kWhite, kBlue})->resizableImage({0, 1, 0, 1});
  auto c = ui::Canvas::make({9, 1}, false, 1);
  // The caps keep their single pixel at 0 and 8, and the white middle grows from one pixel to the
  // seven between them.
  c->drawImage(*art, {0, 0, 9, 1});
  EXPECT_EQ(c->pixelAt(0, 0), kRed);
  EXPECT_EQ(c->pixelAt(4, 0), kWhite);
  EXPECT_EQ(c->pixelAt(7, 0), kWhite);
  EXPECT_EQ(c->pixelAt(8, 0), kBlue);
}

TEST(CanvasTest, MaskClipShowsPaintOnlyWhereTheMaskIsOpaque) {
  auto mask = imageOf(2, 1, {kWhite, kClear});
  auto c = ui::Canvas::make({2, 1}, false, 1);
  c->save();
  c->clipToMask({0, 0, 2, 1}, *mask);
  c->fillRect({0, 0, 2, 1}, ui::Color::rgb(0, 1, 0));
  // Painting covers both pixels, but the second lies under the clear part of the mask.
  EXPECT_EQ(c->pixelAt(1, 0), kClear);  // read while the clip is still on
  c->restore();
  EXPECT_EQ(c->pixelAt(0, 0), (Px{0, 255, 0, 255}));
  EXPECT_EQ(c->pixelAt(1, 0), kClear);
}

TEST(CanvasTest, GroupsCompositeOnceWithTheirAlpha) {
  auto c = ui::Canvas::make({3, 1}, false, 1);
  c->beginGroup();
  c->fillRect({0, 0, 2, 1}, ui::Color::black());
  // Overlaps the first rectangle at pixel 1. Drawn singly at half alpha, that pixel would reach
  // 0.75, about 191, instead of 128.
  c->fillRect({1, 0, 2, 1}, ui::Color::black());
  c->endGroup(0.5);
  // Where the two overlap the group is still just half transparent.
  EXPECT_EQ(c->pixelAt(0, 0).a, 128);
  EXPECT_EQ(c->pixelAt(1, 0).a, 128);
  EXPECT_EQ(c->pixelAt(2, 0).a, 128);
}

TEST(CanvasTest, ShadowsFollowTheAlphaOfTheGroup) {
  auto c = ui::Canvas::make({40, 40}, false, 2);
  // No blur and an offset of 10 points, so the shadow is an exact copy of the square, moved down.
  ui::Shadow sharp{ui::Color::rgb(1, 0, 0, 0.5), {0, 10}, 0};
  c->beginGroup();
  c->fillRect({10, 5, 10, 10}, ui::Color::white());
  c->endGroup(1, sharp);
  EXPECT_EQ(c->pixelAt(30, 20), kWhite);                // the square itself, over its shadow
  // The square spans y = 5 to 15 in points and its shadow 15 to 25, which is pixels 30 to 49. Row
  // 40 is therefore shadow alone, and row 52 is past its end.
  EXPECT_EQ(c->pixelAt(30, 40), (Px{0, 0, 128, 128}));  // the shadow below it, 10 points down
  EXPECT_EQ(c->pixelAt(30, 52), kClear);

  auto soft = ui::Canvas::make({40, 40}, false, 1);
  // This group is given its bounds, large enough for the blur around the square.
  soft->beginGroup({{0, 0, 40, 40}});
  soft->fillRect({10, 10, 20, 20}, ui::Color::white());
  soft->endGroup(1, ui::Shadow{ui::Color::black(), {0, 0}, 3});
  // Outside the square the blurred shadow fades out.
  int a1 = soft->pixelAt(31, 20).a, a2 = soft->pixelAt(34, 20).a, a3 = soft->pixelAt(39, 20).a;
  // The samples lie about 1, 4 and 9 points to the right of the square's edge at 30.
  EXPECT_GT(a1, a2);
  EXPECT_GT(a2, a3);
  EXPECT_GT(a1, 0);
}

TEST(CanvasTest, GradientsAndStrokes) {
  auto c = ui::Canvas::make({30, 3}, false, 1);
  // Clear at 0, white at x = 15 and white from there on. Pixel 0 is still nearly clear, and pixel
  // 20 is in the solid half.
  c->fillLinearGradient({ui::Color::clear(), ui::Color::white(), ui::Color::white()}, {0, 0.5, 1}, {0, 1}, {30, 1});
  EXPECT_LT(c->pixelAt(0, 1).a, 20);
  EXPECT_GT(c->pixelAt(10, 1).a, c->pixelAt(5, 1).a);
  EXPECT_EQ(c->pixelAt(20, 1), kWhite);

  auto line = ui::Canvas::make({10, 3}, false, 1);
  ui::BezierPath p;
  p.moveTo({0, 1.5});
  p.lineTo({10, 1.5});
  ui::StrokeStyle dashed;
  // Two points drawn, two left out: pixels 0 and 1 are painted, 2 and 3 are not, and 4 starts the
  // next dash.
  dashed.dashes = {2, 2};
  line->stroke(p, ui::Color::black(), dashed);
  EXPECT_EQ(line->pixelAt(0, 1).a, 255);
  EXPECT_EQ(line->pixelAt(2, 1).a, 0);
  EXPECT_EQ(line->pixelAt(4, 1).a, 255);
  // A line centred on y = 1.5 fills the middle row and must not spill into the one above.
  EXPECT_EQ(line->pixelAt(4, 0).a, 0);
}

TEST(CanvasTest, TextIsDrawnInsideItsRectangle) {
  auto c = ui::Canvas::make({60, 30}, false, 2);
  // The 14-point font is larger than the 10-point height of the rectangle, so nothing may stick
  // out above or below.
  c->drawText("设备 Lamp", {5, 5, 50, 10}, ui::Font::systemFont(14), ui::Color::black());
  int inside = 0, outside = 0;
  for (int y = 0; y < c->pixelHeight(); ++y)
    for (int x = 0; x < c->pixelWidth(); ++x) {
      if (c->pixelAt(x, y).a == 0) continue;
      bool in = x >= 10 && x < 110 && y >= 10 && y < 30;  // the rectangle at scale 2
      ++(in ? inside : outside);
    }
  // Guards against a pass with nothing drawn, where no pixel would be outside either.
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}
