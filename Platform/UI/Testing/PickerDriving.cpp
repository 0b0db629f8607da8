#include "ui/testing/PickerDriving.h"

#include "ui/PickerView.h"
#include "ui/Window.h"
#include "ui/testing/UiDriver.h"

namespace ui::testing {

bool pickRow(UiDriver& driver, PickerView& picker, int64_t row, int64_t component) {
  auto window = driver.window();
  if (!window || picker.window() != window) return false;
  if (row < 0 || row >= picker.numberOfRowsInComponent(component)) return false;
  int64_t from = picker.selectedRowInComponent(component);
  if (from == row) return true;
  double distance = static_cast<double>(row - from) * picker.rowHeightForComponent(component);
  Point start = picker.convertPoint(picker.frameOfComponent(component).center(), nullptr);
  // Up for later rows; slow steps and a rest before lifting, so the wheel stays where it is left.
  driver.pan(start, {start.x, start.y - distance}, 20, 0.3);
  return picker.selectedRowInComponent(component) == row;
}

}  // namespace ui::testing
