#include "ui/Screen.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/Settings.h"
#include "ui/Diagnostics.h"

namespace ui {

Screen& Screen::main() {
  static Screen* screen = new Screen();  // kept for the process
  return *screen;
}

Screen::Screen() { reload(); }

namespace {
bool number(std::string_view text, double& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out) && out > 0;
}
}  // namespace

bool Screen::parse(std::string_view text, Size& size, double& scale) {
  size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  size_t at = text.find('@');
  std::string_view w = text.substr(0, x);
  std::string_view h = text.substr(x + 1, at == std::string_view::npos ? std::string_view::npos : at - x - 1);
  double width, height, s = 1;
  if (!number(w, width) || !number(h, height)) return false;
  if (at != std::string_view::npos && !number(text.substr(at + 1), s)) return false;
  size = {width, height};
  scale = s;
  return true;
}

void Screen::reload() {
  std::string setting = platform::Settings::shared().value("KZ_SCREEN");
  Size size{375, 667};
  double scale = 2;
  if (!setting.empty() && !parse(setting, size, scale)) {
    warn("KZ_SCREEN \"" + setting + "\" is not WIDTHxHEIGHT@SCALE: 375x667@2 is used");
    size = {375, 667};
    scale = 2;
  }
  std::lock_guard lock(mutex_);
  bounds_ = {0, 0, size.width, size.height};
  scale_ = scale;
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
  if (!bounds.isFinite() || !(bounds.width() > 0) || !(bounds.height() > 0)) {
    warn("screen bounds " + toString(bounds) + " refused");
    return;
  }
  std::lock_guard lock(mutex_);
  bounds_ = bounds;
}

void Screen::setScale(double scale) {
  std::lock_guard lock(mutex_);
  scale_ = std::isfinite(scale) && scale > 0 ? scale : 1;
}

double S(double n) {
  double width = Screen::main().bounds().width();
  // Multiply before dividing: W * n is exact for the usual whole numbers, and so is the
  // quotient when it is a whole number. A product that is not exact (fractions of a point)
  // may land a hair above a whole number; such a hair is not rounded up.
  double q = width * n / 375.0;
  double nearest = std::round(q);
  if (std::fabs(q - nearest) <= 1e-9 * std::fmax(1.0, std::fabs(q))) return nearest;
  return std::ceil(q);
}

}  // namespace ui
