// Box convolution and colour-matrix multiplication against hand-computed pixels and a plain
// reference of the same definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ui/PixelFilters.h"

namespace {

struct Buffer {
  int w, h;
  std::vector<uint8_t> px;
  Buffer(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4) {}
  ui::PixelBuffer view() { return {px.data(), w, h, static_cast<size_t>(w) * 4}; }
  uint8_t& at(int x, int y, int c) { return px[(static_cast<size_t>(y) * w + x) * 4 + c]; }
};

// The definition, written plainly: the mean over the box with the edges repeated.
Buffer referenceBox(Buffer& src, int kw, int kh) {
  Buffer out(src.w, src.h);
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x)
      for (int c = 0; c < 4; ++c) {
        long sum = 0;
        for (int j = -kh / 2; j <= kh / 2; ++j)
          for (int i = -kw / 2; i <= kw / 2; ++i)
            sum += src.at(std::clamp(x + i, 0, src.w - 1), std::clamp(y + j, 0, src.h - 1), c);
        long area = static_cast<long>(kw) * kh;
        out.at(x, y, c) = static_cast<uint8_t>((sum + area / 2) / area);
      }
  return out;
}

Buffer noise(int w, int h, unsigned seed) {
  Buffer b(w, h);
  std::mt19937 rng(seed);
  for (auto& v : b.px) v = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace

TEST(BoxConvolveTest, RepeatsTheEdgesAndKeepsChannelsApart) {
  Buffer src(5, 1), dst(5, 1);
  // Channel 0 steps up at the right edge; channel 2 at the left; channels 1 and 3 are flat.
  const uint8_t c0[5] = {0, 0, 0, 0, 90}, c2[5] = {30, 0, 0, 0, 0};
  for (int x = 0; x < 5; ++x)
    src.at(x, 0, 0) = c0[x], src.at(x, 0, 1) = 7, src.at(x, 0, 2) = c2[x], src.at(x, 0, 3) = 255;
  ASSERT_TRUE(ui::boxConvolve(src.view(), dst.view(), 3, 3));
  const uint8_t e0[5] = {0, 0, 0, 30, 60};  // the last pixel sees itself twice: (0 + 90 + 90) / 3
  const uint8_t e2[5] = {20, 10, 0, 0, 0};  // (30 + 30 + 0) / 3, then (30 + 0 + 0) / 3
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(dst.at(x, 0, 0), e0[x]) << x;
    EXPECT_EQ(dst.at(x, 0, 1), 7) << x;
    EXPECT_EQ(dst.at(x, 0, 2), e2[x]) << x;
    EXPECT_EQ(dst.at(x, 0, 3), 255) << x;
  }
}

TEST(BoxConvolveTest, RoundsToTheNearestValue) {
  Buffer src(3, 1), dst(3, 1);
  src.at(0, 0, 0) = 1;  // sums 2, 1, 0 over three pixels: 0.67 rounds up, 0.33 down
  ASSERT_TRUE(ui::boxConvolve(src.view(), dst.view(), 3, 1));
  EXPECT_EQ(dst.at(0, 0, 0), 1);
  EXPECT_EQ(dst.at(1, 0, 0), 0);
}

TEST(BoxConvolveTest, MatchesThePlainDefinition) {
  struct Case {
    int w, h, kw, kh;
  } cases[] = {{17, 11, 1, 1}, {17, 11, 3, 3}, {17, 11, 9, 5},   {17, 11, 51, 3},
               {1, 9, 3, 7},   {12, 1, 5, 1},  {6, 5, 257, 257}, {33, 40, 9, 9}};
  unsigned seed = 1;
  for (const auto& c : cases) {
    Buffer src = noise(c.w, c.h, seed++), dst(c.w, c.h);
    ASSERT_TRUE(ui::boxConvolve(src.view(), dst.view(), c.kw, c.kh));
    Buffer want = referenceBox(src, c.kw, c.kh);
    EXPECT_EQ(dst.px, want.px) << c.w << "x" << c.h << " kernel " << c.kw << "x" << c.kh;
  }
}

TEST(BoxConvolveTest, RefusesWhatItCannotDo) {
  Buffer a(4, 4), b(4, 4), small(3, 4);
  EXPECT_FALSE(ui::boxConvolve(a.view(), b.view(), 2, 3));  // even side
  EXPECT_FALSE(ui::boxConvolve(a.view(), b.view(), 3, 0));  // no side
  EXPECT_FALSE(ui::boxConvolve(a.view(), a.view(), 3, 3));  // in place
  EXPECT_FALSE(ui::boxConvolve(a.view(), small.view(), 3, 3));
  ui::PixelBuffer shifted = a.view();
  shifted.data += 4;
  shifted.width = 3;
  ui::ConstPixelBuffer narrow(a.px.data(), 3, 4, 16);
  EXPECT_FALSE(ui::boxConvolve(narrow, shifted, 1, 1));  // overlapping
}

TEST(ColorMatrixTest, SaturationZeroGivesTheLuminanceInEveryColourChannel) {
  // Memory order B, G, R, A; the luminance weights of B, G and R (0.0722, 0.7152, 0.2126) scaled by
  // 256 and rounded: 18, 183, 54. Row j weighs input channel j into every output channel.
  const int16_t grey[16] = {18, 18, 18, 0, 183, 183, 183, 0, 54, 54, 54, 0, 0, 0, 0, 256};
  Buffer px(1, 1);
  px.at(0, 0, 0) = 10, px.at(0, 0, 1) = 200, px.at(0, 0, 2) = 40, px.at(0, 0, 3) = 255;
  ASSERT_TRUE(ui::colorMatrixMultiply(px.view(), px.view(), grey, 256));  // in place
  // (10 * 18 + 200 * 183 + 40 * 54) / 256 = 38940 / 256 = 152.1
  EXPECT_EQ(px.at(0, 0, 0), 152);
  EXPECT_EQ(px.at(0, 0, 1), 152);
  EXPECT_EQ(px.at(0, 0, 2), 152);
  EXPECT_EQ(px.at(0, 0, 3), 255);
}

TEST(ColorMatrixTest, ChannelOrderRoundingAndClamping) {
  Buffer src(2, 1), dst(2, 1);
  const uint8_t values[8] = {10, 20, 30, 255, 200, 100, 3, 128};
  std::copy(values, values + 8, src.px.begin());
  // Output 0 takes input 2, output 2 takes input 0 (B and R exchanged); output 1 doubles
  // input 1; output 3 is input 3 minus input 0.
  const int16_t swap[16] = {0, 0, 256, -256, 0, 512, 0, 0, 256, 0, 0, 0, 0, 0, 0, 256};
  ASSERT_TRUE(ui::colorMatrixMultiply(src.view(), dst.view(), swap, 256));
  EXPECT_EQ(dst.at(0, 0, 0), 30);
  EXPECT_EQ(dst.at(0, 0, 1), 40);
  EXPECT_EQ(dst.at(0, 0, 2), 10);
  EXPECT_EQ(dst.at(0, 0, 3), 245);
  EXPECT_EQ(dst.at(1, 0, 1), 200);
  EXPECT_EQ(dst.at(1, 0, 3), 0);  // 128 - 200 is clamped
  const int16_t third[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_TRUE(ui::colorMatrixMultiply(src.view(), dst.view(), third, 3));  // not a power of two
  EXPECT_EQ(dst.at(0, 0, 0), 3);                                           // 10 / 3 = 3.33
  EXPECT_EQ(dst.at(0, 0, 1), 7);                                           // 20 / 3 = 6.67
  EXPECT_EQ(dst.at(1, 0, 2), 1);                                           // 3 / 3
  EXPECT_EQ(dst.at(0, 0, 3), 85);                                          // 255 / 3
  EXPECT_FALSE(ui::colorMatrixMultiply(src.view(), dst.view(), third, 0));
}
