#pragma once
// The white card of the settings rows and the place of a switch at its right.
#include <memory>

#include "ui/Label.h"
#include "ui/View.h"

namespace SettingCard {

// A white card with corner radius 10 that clips its content.
std::shared_ptr<ui::View> make();
// The card inset from the content view's bounds: 5 left and right, 2.5 top and bottom.
ui::Rect frameIn(const ui::Rect& contentBounds);
// The switch's origin: 30 from the card's right edge, centred on the card's height.
ui::Point switchOrigin(ui::Size card, ui::Size switchSize);
// A label of the rows: grey "666666" text in the system font of the size, tag 0.
std::shared_ptr<ui::Label> label(ui::Rect frame, double fontSize);

}  // namespace SettingCard
