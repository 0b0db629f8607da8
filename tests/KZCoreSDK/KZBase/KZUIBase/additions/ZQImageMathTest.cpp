/*
 * Pins down the arithmetic of the image additions on bare numbers, sizes and strings, with no
 * image drawn. The tests share no state and can run in any order. Expected values are worked out
 * by hand, so a change in rounding or in the order of axes shows up as a plain number.
 */
#include <gtest/gtest.h>

#include "ZQImageMath.h"

namespace {

TEST(ZQImageMath, BlurBoxIsTheGaussianBoxMadeOdd) {
  // Radius 2 at scale 2: r = 4, d = floor(4 * 3 * 2.5066 / 4 + 0.5) = 8, made odd: 9.
  EXPECT_EQ(ZQImageMath::blurBoxSize(2, 2), 9);
  EXPECT_EQ(ZQImageMath::blurBoxSize(1, 1), 3);  // floor(2.38) = 2 -> 3
  // floor(18.80 + 0.5) = 19 is odd already and stays.
  EXPECT_EQ(ZQImageMath::blurBoxSize(10, 1), 19);
  // floor(0.52) = 0 is made odd as well, so the box is at least one pixel.
  EXPECT_EQ(ZQImageMath::blurBoxSize(0.01, 1), 1);
}

TEST(ZQImageMath, SaturationMatrixRowsFollowTheBufferOrderBlueGreenRedAlpha) {
  auto m = ZQImageMath::saturationMatrix(0);
  // Factor 0: every output channel is the luminance; the first row is blue's weight, the third red's.
  const int16_t grey[16] = {18, 18, 18, 0, 183, 183, 183, 0, 54, 54, 54, 0, 0, 0, 0, 256};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], grey[i]) << i;
  // Factor 1: the identity (but for the red diagonal's 0.2126 + 0.7873 = 0.9999).
  auto identity = ZQImageMath::saturationMatrix(1);
  // 0.9999 * 256 = 255.97, which must be rounded, not cut, to reach 256.
  const int16_t expected[16] = {256, 0, 0, 0, 0, 256, 0, 0, 0, 0, 256, 0, 0, 0, 0, 256};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(identity[i], expected[i]) << i;
}

TEST(ZQImageMath, CroppingBoxFitsTheShorterSide) {
  EXPECT_EQ(ZQImageMath::croppingBoxSize({100, 200}, {50, 50}), (ui::Size{50, 100}));
  EXPECT_EQ(ZQImageMath::croppingBoxSize({200, 100}, {50, 50}), (ui::Size{100, 50}));
  // The larger ratio, 60 / 100, applies to both sides.
  EXPECT_EQ(ZQImageMath::croppingBoxSize({100, 100}, {40, 60}), (ui::Size{60, 60}));
}

TEST(ZQImageMath, CropRectFollowsTheOrientation) {
  const ui::Size image{100, 50};
  const ui::Rect r{10, 5, 30, 20};
  // Values 4 to 7 give the same as 0 to 3. Half turn: x = 100 - 10 - 30 = 60. Quarter turns swap
  // width and height.
  struct Case {
    int orientation;
    ui::Rect result;
  } cases[] = {
      {0, r},
      {4, r},
      {1, {60, 25, 30, 20}},
      {5, {60, 25, 30, 20}},
      {2, {25, 10, 20, 30}},
      {6, {25, 10, 20, 30}},
      {3, {5, 60, 20, 30}},
      {7, {5, 60, 20, 30}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZQImageMath::convertCropRect(r, image, c.orientation), c.result) << c.orientation;
}

TEST(ZQImageMath, ScaledCopyKeepsTheAspectWithinTheMaximum) {
  EXPECT_EQ(ZQImageMath::scaledCopyBounds({200, 100}, {100, 100}), (ui::Size{100, 50}));
  EXPECT_EQ(ZQImageMath::scaledCopyBounds({100, 200}, {100, 100}), (ui::Size{50, 100}));
  // An image within the maximum is not enlarged.
  EXPECT_EQ(ZQImageMath::scaledCopyBounds({80, 60}, {100, 100}), (ui::Size{80, 60}));
}

TEST(ZQImageMath, NameForOSInsertsTheVariantBeforeASingleDot) {
  EXPECT_EQ(ZQImageMath::nameForOS("icon.png"), "icon_7.png");
  EXPECT_EQ(ZQImageMath::nameForOS("icon"), "icon");
  EXPECT_EQ(ZQImageMath::nameForOS("icon.v2.png"), "icon.v2.png");
}

}  // namespace
