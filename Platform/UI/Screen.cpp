#include "ui/Screen.h"

namespace ui {

Screen& Screen::main() {
  static Screen* screen = new Screen();  // kept for the process
  return *screen;
}

Rect Screen::bounds() const {
  std::lock_guard lock(mutex_);
  return bounds_;
}

double Screen::scale() const {
  std::lock_guard lock(mutex_);
  return scale_;
}

Size Screen::pixelSize() const {
  std::lock_guard lock(mutex_);
  return {bounds_.width() * scale_, bounds_.height() * scale_};
}

void Screen::setBounds(Rect bounds) {
  std::lock_guard lock(mutex_);
  bounds_ = bounds;
}

void Screen::setScale(double scale) {
  std::lock_guard lock(mutex_);
  scale_ = scale > 0 ? scale : 1;
}

}  // namespace ui
