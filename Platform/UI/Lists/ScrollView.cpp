#include "ui/ScrollView.h"

namespace ui {

std::shared_ptr<ScrollView> ScrollView::make(Rect frame) { return std::make_shared<ScrollView>(frame); }

}  // namespace ui
