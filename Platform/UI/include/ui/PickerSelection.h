#pragma once
// The selected row of each component of a picker. A reload keeps a selection where it can:
// the row stays, moves to the last row when the component shrank below it, becomes row 0 when
// rows appear in an empty component, and -1 while a component has no rows.
#include <cstdint>
#include <vector>

namespace ui {

class PickerSelection {
 public:
  void setNumberOfComponents(int64_t count);
  int64_t numberOfComponents() const { return static_cast<int64_t>(components_.size()); }
  // Takes a component's new row count and brings its selection into range.
  void reload(int64_t component, int64_t rows);
  int64_t rows(int64_t component) const;
  int64_t selectedRow(int64_t component) const;
  // Selects a row; a row outside the component is refused (false).
  bool select(int64_t component, int64_t row);

 private:
  struct Component {
    int64_t rows = 0;
    int64_t selected = -1;
  };
  bool valid(int64_t component) const { return component >= 0 && component < numberOfComponents(); }
  std::vector<Component> components_;
};

}  // namespace ui
