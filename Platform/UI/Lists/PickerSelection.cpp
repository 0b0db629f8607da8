/*
 * Keeps a row count and a selected row for each component of a picker, with no views involved. A
 * component without rows has selection -1, and out-of-range queries get 0 rows or -1 instead of
 * failing.
 */
#include "ui/PickerSelection.h"

#include <algorithm>

namespace ui {

void PickerSelection::setNumberOfComponents(int64_t count) {
  components_.resize(static_cast<size_t>(std::max<int64_t>(count, 0)));
}

void PickerSelection::reload(int64_t component, int64_t rows) {
  if (!valid(component)) return;
  auto& c = components_[component];
  c.rows = std::max<int64_t>(rows, 0);
  if (c.rows == 0) {
    c.selected = -1;
  } else {
    // Keeps the selection where it still fits: with 5 rows, 7 becomes 4 and -1 becomes 0.
    c.selected = std::clamp<int64_t>(c.selected, 0, c.rows - 1);
  }
}

int64_t PickerSelection::rows(int64_t component) const { return valid(component) ? components_[component].rows : 0; }

int64_t PickerSelection::selectedRow(int64_t component) const {
  return valid(component) ? components_[component].selected : -1;
}

bool PickerSelection::select(int64_t component, int64_t row) {
  if (!valid(component) || row < 0 || row >= components_[component].rows) return false;
  components_[component].selected = row;
  return true;
}

}  // namespace ui
