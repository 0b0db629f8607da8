// The image additions against pixels worked out by hand: blur, colour matrix, crops, turns, merges.
#include <gtest/gtest.h>

#include "ZQImageCategory.h"
#include "ui/Canvas.h"
#include "ui/Diagnostics.h"
#include "ui/Screen.h"

namespace {

using Px = ui::Image::Pixel;
// The initialisers run blue, green, red, alpha: kRed carries its 255 in the third place and kBlue
// in the first. Swapping them would turn each colour check below into its opposite.
const Px kRed{0, 0, 255, 255}, kBlue{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kWhite{255, 255, 255, 255},
    kBlack{0, 0, 0, 255}, kClear{0, 0, 0, 0};

// An image of whole-pixel rectangles of colour, at a scale.
std::shared_ptr<ui::Image> painted(int w, int h, const std::vector<std::pair<ui::Rect, ui::Color>>& parts,
                                   double scale = 1) {
  // Canvas sizes are in points, so pixels are divided by the scale here and in the rectangles: 6
  // pixels at scale 2 become 3 points, which the canvas turns back into 6 pixels. Callers can
  // therefore think in whole pixels.
  auto canvas = ui::Canvas::make({w / scale, h / scale}, false, scale);
  // Parts are painted in list order, so a later one covers an earlier one. Pixels that no part
  // covers stay transparent, which the blur and mask tests depend on.
  for (auto& [rect, color] : parts)
    canvas->fillRect({rect.origin.x / scale, rect.origin.y / scale, rect.width() / scale, rect.height() / scale},
                     color);
  return canvas->makeImage();
}

// Red left half, blue right half, a green top-left pixel (to see turns and flips).
std::shared_ptr<ui::Image> marked(int w, int h) {
  // The green pixel comes last because it must cover the red under it. Pass an even width, or the
  // border between red and blue falls inside a pixel and the exact colour checks fail.
  return painted(w, h,
                 {{{0, 0, w / 2.0, static_cast<double>(h)}, ui::Color::rgb(1, 0, 0)},
                  {{w / 2.0, 0, w / 2.0, static_cast<double>(h)}, ui::Color::rgb(0, 0, 1)},
                  {{0, 0, 1, 1}, ui::Color::rgb(0, 1, 0)}});
}

// Compares channel by channel, so a failure names the channel that is off; `where` tells which of
// several calls it was.
void expectNear(Px actual, Px expected, int tolerance, const std::string& where) {
  EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
  EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
  EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
  EXPECT_NEAR(actual.a, expected.a, tolerance) << where;
}

class ZQImageCategoryTest : public ::testing::Test {
 protected:
  // Scale 1 makes points and pixels the same number, so sizes and pixel positions in the tests can
  // be compared directly. The warnings are collected so that a test can check their text.
  void SetUp() override {
    ui::Screen::main().setScale(1);
    ui::setWarningObserver([this](const std::string& m) { warnings.push_back(m); });
  }
  // The observer captured `this`, so it has to go before the fixture is destroyed; a later warning
  // would otherwise be pushed into a dead vector. The screen is shared too, and a test may have
  // changed its scale.
  void TearDown() override {
    ui::setWarningObserver(nullptr);
    ui::Screen::main().reload();
  }
  std::vector<std::string> warnings;
};

TEST_F(ZQImageCategoryTest, BlurRefusesImagesSmallerThanAPoint) {
  // One pixel wide at scale 2 is half a point. The limit is measured in points: counted in pixels,
  // 1 x 4 would pass.
  auto thin = ui::Image::fromPixels(1, 4, std::vector<uint8_t>(16, 255), 2);  // 0.5 x 2 points
  EXPECT_FALSE(ZQImageCategory::applyBlurWithRadius(thin, 2, std::nullopt, 1, nullptr));
  // Must stop the test on failure, since the next line reads the first element.
  ASSERT_EQ(warnings.size(), 1u);
  // rfind with position 0 tests for a prefix; whatever follows the colon is left open.
  EXPECT_EQ(warnings[0].rfind("*** error: invalid size: (0.50 x 2.00). Both dimensions must be >= 1: ", 0), 0u);
}

TEST_F(ZQImageCategoryTest, NoBlurAndNoSaturationChangeRedrawsTheImage) {
  auto image = marked(4, 2);
  auto same = ZQImageCategory::applyBlurWithRadius(image, 0, std::nullopt, 1, nullptr);
  ASSERT_TRUE(same);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(same->pixelAt(x, y), image->pixelAt(x, y)) << x << "," << y;
}

TEST_F(ZQImageCategoryTest, SaturationWithoutBlurIsThrownAwayButTheTintIsNot) {
  auto image = marked(4, 2);
  // With radius 0 the saturation of 0.5 has no effect, so blue stays exactly blue.
  auto unchanged = ZQImageCategory::applyBlurWithRadius(image, 0, std::nullopt, 0.5, nullptr);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->pixelAt(3, 1), kBlue);
  // Half white over blue: red and green become 0.5 * 255 = 127.5, about 128, while blue is already
  // 255 and stays there.
  auto tinted = ZQImageCategory::applyBlurWithRadius(image, 0, ui::Color::rgb(1, 1, 1, 0.5), 0.5, nullptr);
  expectNear(tinted->pixelAt(3, 1), {255, 128, 128, 255}, 1, "blue under half white");
}

TEST_F(ZQImageCategoryTest, ThreeBoxPassesSpreadAPixelAsWorkedOut) {
  // One white pixel in a row of nine: radius 1 at scale 1 gives a 3-wide box; three passes give
  // 0 9 28 57 66 57 28 9 0, drawn over the image (the white pixel stays white).
  auto image = painted(9, 1, {{{4, 0, 1, 1}, ui::Color::white()}});
  auto blurred = ZQImageCategory::applyBlurWithRadius(image, 1, std::nullopt, 1, nullptr);
  ASSERT_TRUE(blurred);
  // Three passes of a 3-wide box weigh 1 3 6 7 6 3 1 out of 27, so a neighbour gets 255 * 6 / 27 =
  // 57. The centre is 255 instead of 66 because the original opaque pixel is still there.
  const int alpha[9] = {0, 9, 28, 57, 255, 57, 28, 9, 0};
  for (int x = 0; x < 9; ++x) EXPECT_NEAR(blurred->pixelAt(x, 0).a, alpha[x], 1) << x;
  // Colours are premultiplied by alpha: white at alpha 57 is stored as 57, not as 255.
  EXPECT_NEAR(blurred->pixelAt(3, 0).r, 57, 1);
}

TEST_F(ZQImageCategoryTest, SaturationMatrixKeepsRedAndBlueApart) {
  // Saturation 0 after a blur of uniform colour: every channel becomes the colour's luminance.
  // Red weighs 0.2126 (54 of 255) and blue 0.0722 (18): swapped rows would give the other value.
  auto red = painted(6, 6, {{{0, 0, 6, 6}, ui::Color::rgb(1, 0, 0)}});
  auto blue = painted(6, 6, {{{0, 0, 6, 6}, ui::Color::rgb(0, 0, 1)}});
  // The radius has to be above 0, or the saturation would be dropped. On a uniform colour the blur
  // itself changes nothing here, so the result shows the matrix alone.
  auto greyRed = ZQImageCategory::applyBlurWithRadius(red, 1, std::nullopt, 0, nullptr);
  auto greyBlue = ZQImageCategory::applyBlurWithRadius(blue, 1, std::nullopt, 0, nullptr);
  expectNear(greyRed->pixelAt(3, 3), {54, 54, 54, 255}, 1, "red");
  expectNear(greyBlue->pixelAt(3, 3), {18, 18, 18, 255}, 1, "blue");
}

TEST_F(ZQImageCategoryTest, MaskLimitsTheBlur) {
  // The effect is a grey; the mask lets it through on the left half only.
  auto red = painted(4, 4, {{{0, 0, 4, 4}, ui::Color::rgb(1, 0, 0)}});
  // The right half is left transparent. Its colour channels are 0 just like those of the black
  // half, so it is the mask's alpha that decides, not its brightness.
  auto mask = painted(4, 4, {{{0, 0, 2, 4}, ui::Color::black()}});
  auto result = ZQImageCategory::applyBlurWithRadius(red, 1, std::nullopt, 0, mask);
  expectNear(result->pixelAt(0, 2), {54, 54, 54, 255}, 1, "masked in");
  // An exact comparison, as no trace of the grey may reach the masked-out half.
  EXPECT_EQ(result->pixelAt(3, 2), kRed);
}

TEST_F(ZQImageCategoryTest, CropsTakeThePartUnderTheRectangle) {
  auto image = painted(4, 4,
                       {{{0, 0, 2, 2}, ui::Color::rgb(1, 0, 0)},
                        {{2, 0, 2, 2}, ui::Color::rgb(0, 1, 0)},
                        {{0, 2, 4, 2}, ui::Color::rgb(0, 0, 1)}});
  auto topRight = ZQImageCategory::cropImageToRect(image, {2, 0, 2, 2});
  ASSERT_TRUE(topRight);
  EXPECT_EQ(topRight->pixelWidth(), 2);
  EXPECT_EQ(topRight->pixelAt(0, 0), kGreen);
  EXPECT_EQ(topRight->pixelAt(1, 1), kGreen);
  // Starts at x = 1 to show that both offsets count; row 2 is the first blue one.
  auto bottom = ZQImageCategory::cropImageToRect(image, {1, 2, 2, 2});
  EXPECT_EQ(bottom->pixelAt(0, 0), kBlue);

  // This crop works on the stored pixels and carries the orientation along. Stored (1, 1) is red;
  // had the rectangle been applied to the picture as turned, its first pixel would be stored (2,
  // 2), which is blue.
  auto pixels = ZQImageCategory::croppedImage(image->withOrientation(ui::ImageOrientation::Down), {1, 1, 2, 2});
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->orientation(), ui::ImageOrientation::Down);
  EXPECT_EQ(pixels->pixelAt(0, 0), kRed);
  EXPECT_EQ(pixels->pixelAt(1, 0), kGreen);
  EXPECT_EQ(pixels->pixelAt(0, 1), kBlue);
  // A rectangle wholly outside the image gives null, not an empty image.
  EXPECT_FALSE(ZQImageCategory::croppedImage(image, {10, 10, 2, 2}));

  // The larger ratio wins, so that the box is covered: max(2 / 4, 3 / 4) = 0.75, and 4 x 4 becomes
  // 3 x 3.
  EXPECT_EQ(ZQImageCategory::calculateNewSizeForCroppingBox(image, {2, 3}), (ui::Size{3, 3}));
  // 8 x 4 shrinks to 4 x 2 and the middle two columns remain, one on each side of the colour
  // border. The green corner is cut away with the left column.
  auto centre = ZQImageCategory::cropCenterAndScaleImageToSize(marked(8, 4), {2, 2});
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->pixelWidth(), 2);
  EXPECT_EQ(centre->pixelAt(0, 1), kRed);
  EXPECT_EQ(centre->pixelAt(1, 1), kBlue);
}

TEST_F(ZQImageCategoryTest, ResizedIntoAFrameIsCentredAndTurned) {
  // 8 x 4 into 4 x 4: 4 x 2, one black row above and below.
  auto up = ZQImageCategory::resizedImage(marked(8, 4), {4, 4}, ui::ImageOrientation::Up);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->pixelAt(0, 0), kBlack);
  EXPECT_EQ(up->pixelAt(0, 3), kBlack);
  // Row 2 is read because the green corner is blended into row 1 of the shrunken picture.
  EXPECT_EQ(up->pixelAt(0, 2), kRed);
  EXPECT_EQ(up->pixelAt(3, 2), kBlue);
  // Turned half round: blue on the left.
  auto down = ZQImageCategory::resizedImage(marked(8, 4), {4, 4}, ui::ImageOrientation::Down);
  EXPECT_EQ(down->pixelAt(0, 2), kBlue);
  // After the half turn the green corner lies at the right of row 2, so red is read from row 1.
  EXPECT_EQ(down->pixelAt(3, 1), kRed);
  // 200 x 100 into 100 x 100: 25 points of black above and below.
  auto big = ZQImageCategory::resizedImage(marked(200, 100), {100, 100}, ui::ImageOrientation::Up);
  // The picture fills rows 25 to 74; the checks sit on both sides of each border to catch a shift
  // by one row.
  EXPECT_EQ(big->pixelAt(50, 24), kBlack);
  EXPECT_EQ(big->pixelAt(10, 25), kRed);
  EXPECT_EQ(big->pixelAt(10, 74), kRed);
  EXPECT_EQ(big->pixelAt(10, 75), kBlack);
}

TEST_F(ZQImageCategoryTest, ScaledCopiesAreUprightInEveryOrientation) {
  auto image = marked(4, 2);
  // The eight values are walked by number, the four turns and their mirrored forms.
  for (int o = 0; o < 8; ++o) {
    auto turned = image->withOrientation(static_cast<ui::ImageOrientation>(o));
    // The maximum is larger than the image, so nothing is resampled and the pixels can be compared
    // exactly.
    auto copy = ZQImageCategory::scaledCopyOfSize({100, 100}, turned);
    ASSERT_TRUE(copy) << o;
    // What a view shows of the turned image.
    auto expected = ui::Canvas::make(turned->size(), false, 1);
    expected->drawImage(*turned, {0, 0, turned->size().width, turned->size().height});
    auto shown = expected->makeImage();
    // Sizes are asserted first, because the loops below index the copy by the size of the
    // reference.
    ASSERT_EQ(copy->pixelWidth(), shown->pixelWidth()) << o;
    ASSERT_EQ(copy->pixelHeight(), shown->pixelHeight()) << o;
    for (int y = 0; y < shown->pixelHeight(); ++y)
      for (int x = 0; x < shown->pixelWidth(); ++x)
        EXPECT_EQ(copy->pixelAt(x, y), shown->pixelAt(x, y)) << "orientation " << o << " at " << x << "," << y;
  }
  // Scaled down to half: the same turns and mirrors (a swap of red and blue would be 255 off).
  for (int o = 0; o < 8; ++o) {
    auto turned = marked(8, 4)->withOrientation(static_cast<ui::ImageOrientation>(o));
    auto copy = ZQImageCategory::scaledCopyOfSize({4, 4}, turned);
    ASSERT_TRUE(copy) << o;
    auto expected = ui::Canvas::make(copy->size(), false, 1);
    expected->drawImage(*turned, {0, 0, copy->size().width, copy->size().height});
    auto shown = expected->makeImage();
    // 8 x 4 within 4 x 4 gives 4 x 2, or 2 x 4 after a quarter turn: 8 pixels either way.
    ASSERT_EQ(copy->pixelWidth() * copy->pixelHeight(), 8) << o;
    ASSERT_EQ(copy->pixelWidth(), shown->pixelWidth()) << o;
    // The tolerance leaves room for different resampling at the green corner: averaged over its 2
    // x 2 block it gives 255 / 4 = 64 green, so two results may well differ by that much.
    for (int y = 0; y < shown->pixelHeight(); ++y)
      for (int x = 0; x < shown->pixelWidth(); ++x)
        expectNear(copy->pixelAt(x, y), shown->pixelAt(x, y), 100,
                   "orientation " + std::to_string(o) + " halved, at " + std::to_string(x) + "," + std::to_string(y));
  }
  EXPECT_EQ(ZQImageCategory::scaledCopyOfSize({100, 100}, marked(200, 100))->size(), (ui::Size{100, 50}));
  EXPECT_EQ(ZQImageCategory::scaledCopyOfSize({100, 100}, marked(100, 200))->size(), (ui::Size{50, 100}));
  EXPECT_EQ(ZQImageCategory::photographImage(marked(200, 100), 50)->size(), (ui::Size{100, 50}));
  EXPECT_FALSE(ZQImageCategory::photographImage(nullptr, 50));
}

TEST_F(ZQImageCategoryTest, MergedImagesStackUpFromTheBottomUnderTheLogo) {
  auto first = painted(100, 50, {{{0, 0, 100, 50}, ui::Color::rgb(1, 0, 0)}});
  auto second = painted(80, 30, {{{0, 0, 80, 30}, ui::Color::rgb(0, 0, 1)}});
  auto logo = painted(10, 10, {{{0, 0, 10, 10}, ui::Color::rgb(0, 1, 0)}});
  // The result is as wide as the widest image and as high as all together: 100 x (50 + 30). The
  // second image takes rows 0 to 29, the first rows 30 to 79.
  auto merged = ZQImageCategory::mergeImages({first, second}, logo);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->pixelWidth(), 100);
  EXPECT_EQ(merged->pixelHeight(), 80);
  EXPECT_EQ(merged->pixelAt(10, 10), kBlue);   // the second image on top
  EXPECT_EQ(merged->pixelAt(90, 10), kWhite);  // white beside it
  EXPECT_EQ(merged->pixelAt(50, 40), kRed);
  EXPECT_EQ(merged->pixelAt(5, 75), kGreen);  // the logo in the bottom-left corner
  EXPECT_EQ(merged->pixelAt(15, 75), kRed);
  EXPECT_FALSE(ZQImageCategory::mergeImages({}, logo));

  // Takes encoded bytes instead of images; a height of 50 shows that the three stray bytes add
  // neither a row nor a failure.
  auto data = ZQImageCategory::mergeImagesData({*first->pngData(), platform::Bytes{1, 2, 3}}, nullptr);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->pixelHeight(), 50);  // the element that is no image is left out
  // JPEG is lossy, hence the tolerance instead of an exact match.
  expectNear(data->pixelAt(50, 25), kRed, 8, "through JPEG");
  EXPECT_FALSE(ZQImageCategory::mergeImagesData({}, nullptr));
}

TEST_F(ZQImageCategoryTest, RoundedCornersAreClampedToHalfTheSide) {
  auto square = painted(10, 10, {{{0, 0, 10, 10}, ui::Color::rgb(1, 0, 0)}});
  auto round = ZQImageCategory::zq_roundedImageWithSize(square, {10, 10}, 5);
  auto huge = ZQImageCategory::zq_roundedImageWithSize(square, {10, 10}, 1000);
  ASSERT_TRUE(round && huge);
  // The inner corner of this pixel, (1, 1), is 5.66 from the centre (5, 5), beyond the radius of
  // 5. The pixel lies fully outside the circle, so it is exactly clear and not a blended edge.
  EXPECT_EQ(round->pixelAt(0, 0), kClear);
  EXPECT_EQ(round->pixelAt(5, 5), kRed);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(huge->pixelAt(x, y), round->pixelAt(x, y)) << x << "," << y;
  // Fractions of the size are cut off: rounding would make 10.7 into 11. Radius 0 keeps the corner
  // pixel.
  auto plain = ZQImageCategory::zq_roundedImageWithSize(square, {10.7, 10.2}, 0);
  EXPECT_EQ(plain->pixelWidth(), 10);
  EXPECT_EQ(plain->pixelAt(0, 0), kRed);
}

TEST_F(ZQImageCategoryTest, ImagesMadeFromColoursTextsAndNames) {
  // At scale 2 the results must follow the screen: 3 x 2 points become 6 x 4 pixels, and (5, 3) is
  // the last of them.
  ui::Screen::main().setScale(2);
  auto colour = ZQImageCategory::imageFromColor(ui::Color::rgb(0, 1, 0), {3, 2});
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->pixelWidth(), 6);
  EXPECT_EQ(colour->size(), (ui::Size{3, 2}));
  EXPECT_EQ(colour->pixelAt(5, 3), kGreen);
  auto text = ZQImageCategory::imageFromText("W", 20);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), (ui::Size{20, 20}));
  auto dot = ZQImageCategory::zq_roundImageWithFillColor(ui::Color::white(), ui::Color::black(), {10, 10});
  // The dot is 20 x 20 pixels here, so (10, 10) is its middle and shows the first colour passed.
  EXPECT_EQ(dot->pixelAt(10, 10), kWhite);
  EXPECT_EQ(dot->pixelAt(0, 0), kClear);
  EXPECT_FALSE(ZQImageCategory::placeholderForSize({10, 10}));
  EXPECT_FALSE(ZQImageCategory::imageFromWebView(ui::View::make()));
  EXPECT_FALSE(ZQImageCategory::imageForOSWithName("no-such-image.png"));
  // The conversion is in points: turned half round in 3 x 2, the unit square at the origin goes to
  // (3 - 0 - 1, 2 - 0 - 1) = (2, 1).
  EXPECT_EQ(ZQImageCategory::convertCropRect(colour->withOrientation(ui::ImageOrientation::Down), {0, 0, 1, 1}),
            (ui::Rect{2, 1, 1, 1}));
}

}  // namespace
