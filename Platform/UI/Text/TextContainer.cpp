/*
 * Works out the width that the left and right insets leave for a line, not less than zero.
 */
#include "ui/TextContainer.h"

#include <algorithm>

namespace ui {

double TextContainer::lineWidth() const {
  if (!hasBoundedWidth()) return kUnbounded;
  return std::max(0.0, size_.width - insets_.left - insets_.right);
}

}  // namespace ui
