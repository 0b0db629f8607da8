/*
 * Draws a spinner of twelve fading spokes whose position is computed from the monotonic clock at
 * each draw, so the animating flag is the only animation state. Starting and stopping flip that
 * flag, adjust visibility and ask for a redraw. The style fixes the size and, unless a colour was
 * set, the colour.
 */
#include "ui/ActivityIndicator.h"

#include <cmath>
#include <numbers>

#include "platform/Clock.h"
#include "ui/BezierPath.h"
#include "ui/Canvas.h"

namespace ui {

ActivityIndicator::ActivityIndicator(Style style) : View(Rect({0, 0}, sizeForStyle(style))), style_(style) {
  setOpaque(false);
  setUserInteractionEnabled(false);
  setHidden(true);  // stopped, and hiding while stopped
}

std::shared_ptr<ActivityIndicator> ActivityIndicator::make(Style style) {
  return std::make_shared<ActivityIndicator>(style);
}

Size ActivityIndicator::sizeForStyle(Style style) { return style == Style::WhiteLarge ? Size{37, 37} : Size{20, 20}; }

void ActivityIndicator::setStyle(Style style) {
  style_ = style;
  // Read before the bounds change and restored after it, so going from 20 to 37 points grows the
  // spinner evenly around its middle.
  Point c = center();
  setBounds({bounds().origin, sizeForStyle(style)});
  setCenter(c);
  setNeedsDisplay();
}

Color ActivityIndicator::color() const {
  if (color_) return *color_;
  return style_ == Style::Gray ? Color::grey(0.5) : Color::white();
}

void ActivityIndicator::setColor(std::optional<Color> color) {
  color_ = color;
  setNeedsDisplay();
}

void ActivityIndicator::startAnimating() {
  animating_ = true;
  setHidden(false);
  setNeedsDisplay();
}

void ActivityIndicator::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
  setNeedsDisplay();
}

void ActivityIndicator::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // While animating only the flag changes, and stopAnimating applies it later. While stopped it
  // takes effect at once: false shows the still spinner.
  if (!animating_) setHidden(hides);
}

void ActivityIndicator::draw(Canvas& canvas, const Rect& /*rect*/) {
  Rect b = bounds();
  double radius = std::min(b.width(), b.height()) / 2;
  Point c = b.center();
  // The leading spoke turns once a second; the others fade behind it.
  int lead = animating_ ? static_cast<int>(std::floor(platform::Clock::current().monotonic() * 12)) % 12 : 0;
  StrokeStyle style;
  // Half of this width is 0.09 of the radius, so a round cap on a spoke ending at 0.9 reaches 0.99
  // and stays inside the bounds.
  style.lineWidth = radius * 0.18;
  style.cap = LineCap::Round;
  for (int i = 0; i < 12; ++i) {
    double angle = i * std::numbers::pi / 6 - std::numbers::pi / 2;
    Point from{c.x + std::cos(angle) * radius * 0.45, c.y + std::sin(angle) * radius * 0.45};
    Point to{c.x + std::cos(angle) * radius * 0.9, c.y + std::sin(angle) * radius * 0.9};
    BezierPath spoke;
    spoke.moveTo(from);
    spoke.lineTo(to);
    // Steps behind the lead, from 0 to 11. The added 12 is needed because % keeps the sign: lead 2
    // and i 5 give -3, then 9, and an alpha factor of 1 - 9/14, about 0.36.
    int age = ((lead - i) % 12 + 12) % 12;
    canvas.stroke(spoke, color().withAlpha(color().alpha * (1 - age / 14.0)), style);
  }
}

}  // namespace ui
