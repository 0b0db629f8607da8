/*
 * Compares a rendered image with a reference PNG in the source tree, or writes that PNG when the
 * environment asks for it. The comparing path writes pictures only on failure, into the build
 * tree, and the assertion message then says what differed and where the pictures are.
 */
#include "Golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ui/ImageComparison.h"

namespace fs = std::filesystem;

namespace kztest {

::testing::AssertionResult matchesGolden(const ui::Image& actual, const std::string& reference, int tolerance) {
  fs::path ref = fs::path(KZ_SOURCE_DIR) / reference;
  // The output mirrors the reference's place in the tree.
  fs::path out = fs::path(KZ_BINARY_DIR) / "golden" / fs::path(reference).parent_path();
  // The reference "tests/golden/label.png" has the stem "label", so a failure leaves
  // label.actual.png and label.diff.png in <build>/golden/tests/golden.
  std::string stem = fs::path(reference).stem().string();
  const char* update = std::getenv("KZ_UPDATE_GOLDENS");  // NOLINT(concurrency-mt-unsafe): read only
  // Only the exact value "1" selects writing; "0", "true" or an unset variable all compare.
  if (update && std::string(update) == "1") {
    fs::create_directories(ref.parent_path());
    if (!actual.writePNG(ref)) return ::testing::AssertionFailure() << "could not write " << ref;
    return ::testing::AssertionSuccess() << "wrote " << ref;
  }
  fs::create_directories(out);
  fs::path actualPath = out / (stem + ".actual.png"), diffPath = out / (stem + ".diff.png");
  auto expected = ui::Image::contentsOfFile(ref);
  if (!expected) {
    actual.writePNG(actualPath);
    return ::testing::AssertionFailure() << "no reference picture " << ref << "; the actual one is " << actualPath
                                         << " (check it, then run with KZ_UPDATE_GOLDENS=1 to make the reference)";
  }
  auto difference = ui::compareImages(actual, *expected, tolerance);
  if (difference.matches()) return ::testing::AssertionSuccess();
  actual.writePNG(actualPath);
  auto failure = ::testing::AssertionFailure();
  // Pixel counts mean something only for equal sizes, so a size mismatch reports both sizes and
  // writes no diff picture.
  if (!difference.sameSize) {
    failure << "size " << actual.pixelWidth() << "x" << actual.pixelHeight() << " differs from the reference's "
            << expected->pixelWidth() << "x" << expected->pixelHeight();
  } else {
    difference.picture->writePNG(diffPath);
    failure << difference.differingPixels << " pixels differ from " << ref << " by up to " << difference.largestDelta
            << " (tolerance " << tolerance << "); diff: " << diffPath;
  }
  return failure << "; actual: " << actualPath;
}

}  // namespace kztest
