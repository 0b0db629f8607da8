#pragma once
// Picking a row of a picker as a user does: the wheel is dragged until the row sits in the middle
// band, and lifted there (the picker's delegate hears didSelectRow).
#include <cstdint>

namespace ui {
class PickerView;
}

namespace ui::testing {

class UiDriver;

// False when the picker is not on the driver's window, the row is out of range, or the drag did
// not bring it there.
bool pickRow(UiDriver& driver, PickerView& picker, int64_t row, int64_t component);

}  // namespace ui::testing
