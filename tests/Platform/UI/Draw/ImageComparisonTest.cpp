// Picture comparison for golden tests, and the golden helper's failure output.
#include <gtest/gtest.h>

#include <filesystem>

#include "Golden.h"
#include "ui/ImageComparison.h"

namespace {
// Channels come in memory order, blue first and alpha last, and the same four bytes are repeated w
// * h times.
std::shared_ptr<ui::Image> flat(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {b, g, r, a});
  return ui::Image::fromPixels(w, h, px);
}
}  // namespace

TEST(ImageComparisonTest, ToleranceCountsAndDiffPicture) {
  auto ref = flat(3, 2, 10, 20, 30, 255);
  EXPECT_TRUE(ui::compareImages(*ref, *ref, 0).matches());
  EXPECT_TRUE(ui::compareImages(*flat(3, 2, 10, 20, 40, 255), *ref, 16).matches());
  // Red is 90 against 30, a delta of 60 that exceeds the tolerance of 16, so all 3 * 2 pixels
  // count as differing. The pair above differs by only 40 - 30 = 10 and passes.
  auto off = ui::compareImages(*flat(3, 2, 10, 20, 90, 255), *ref, 16);
  EXPECT_FALSE(off.matches());
  EXPECT_EQ(off.differingPixels, 6u);
  EXPECT_EQ(off.largestDelta, 60);
  EXPECT_EQ(off.picture->pixelAt(2, 1), (ui::Image::Pixel{0, 0, 255, 255}));
  // Colour under full transparency is no difference; size is.
  EXPECT_TRUE(ui::compareImages(*flat(3, 2, 0, 0, 0, 0), *flat(3, 2, 9, 9, 9, 0), 0).matches());
  // With unequal sizes the pixels cannot be paired, so the result carries no difference picture.
  auto sized = ui::compareImages(*flat(2, 2, 10, 20, 30, 255), *ref, 16);
  EXPECT_FALSE(sized.sameSize);
  EXPECT_FALSE(sized.picture);
}

TEST(ImageComparisonTest, MissingReferenceFailsAndWritesTheActualPicture) {
  auto result = kztest::matchesGolden(*flat(2, 2, 0, 0, 255, 255), "tests/Platform/UI/Draw/golden/no-such-picture.png");
  EXPECT_FALSE(result);
  std::string message = result.message();
  EXPECT_NE(message.find("no reference picture"), std::string::npos) << message;
  // The actual picture lands under the build directory at the reference's own relative path, with
  // .actual put before the extension.
  auto written =
      std::filesystem::path(KZ_BINARY_DIR) / "golden/tests/Platform/UI/Draw/golden/no-such-picture.actual.png";
  EXPECT_TRUE(std::filesystem::exists(written)) << written;
}
