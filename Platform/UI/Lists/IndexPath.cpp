/*
 * Writes an index path as text: section 1, item 2 gives "{1, 2}".
 */
#include "ui/IndexPath.h"

namespace ui {

std::string IndexPath::description() const { return "{" + std::to_string(section) + ", " + std::to_string(item) + "}"; }

}  // namespace ui
