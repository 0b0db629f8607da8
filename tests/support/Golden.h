#pragma once
// Golden pictures: a rendered image compared with a reference PNG committed under tests/. The
// references are made by the code and checked by a person: with KZ_UPDATE_GOLDENS=1 in the
// environment the test writes the reference instead of comparing. On a difference (or a missing
// reference) the actual picture and a diff picture go to <build>/golden/<the reference's folder>, and
// the failure names them.
#include <gtest/gtest.h>

#include <string>

#include "ui/Image.h"

namespace kztest {

// reference: a path under the source tree, such as "tests/Platform/UI/Draw/golden/label.png".
::testing::AssertionResult matchesGolden(const ui::Image& actual, const std::string& reference, int tolerance = 16);

}  // namespace kztest
