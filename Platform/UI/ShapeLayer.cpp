/*
 * Holds a path with its fill and stroke settings and makes them reachable by name for animation.
 * Setters clean the value, return early if nothing changes, and call willChange while the field
 * still holds the old value. The key path methods lead to the same setters, so animated values
 * obey the same limits.
 */
#include "ui/ShapeLayer.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// NaN is caught first because clamp would let it through.
double unit(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
}  // namespace

std::shared_ptr<ShapeLayer> ShapeLayer::make() { return std::make_shared<ShapeLayer>(); }

void ShapeLayer::setPath(BezierPath path) {
  path_ = std::move(path);
  // The path has no key here, so it asks for a redraw directly.
  setNeedsDisplay();
}

void ShapeLayer::setFillColor(std::optional<Color> color) {
  if (color == fillColor_) return;
  willChange("fillColor");
  fillColor_ = color;
}

void ShapeLayer::setStrokeColor(std::optional<Color> color) {
  if (color == strokeColor_) return;
  willChange("strokeColor");
  strokeColor_ = color;
}

void ShapeLayer::setLineWidth(double width) {
  // Negative, infinite and NaN widths become 0.
  width = std::isfinite(width) && width > 0 ? width : 0;
  if (width == lineWidth_) return;
  willChange("lineWidth");
  lineWidth_ = width;
}

void ShapeLayer::setStrokeStart(double f) {
  f = unit(f);
  if (f == strokeStart_) return;
  willChange("strokeStart");
  strokeStart_ = f;
}

void ShapeLayer::setStrokeEnd(double f) {
  f = unit(f);
  if (f == strokeEnd_) return;
  willChange("strokeEnd");
  strokeEnd_ = f;
}

AnimationValue ShapeLayer::valueForKeyPath(const std::string& k) const {
  if (k == "strokeStart") return strokeStart_;
  if (k == "strokeEnd") return strokeEnd_;
  if (k == "lineWidth") return lineWidth_;
  // A missing colour reads as clear, giving animations a colour to start from.
  if (k == "strokeColor") return strokeColor_.value_or(Color::clear());
  if (k == "fillColor") return fillColor_.value_or(Color::clear());
  return Layer::valueForKeyPath(k);
}

bool ShapeLayer::setValueForKeyPath(const std::string& k, const AnimationValue& v) {
  if (auto d = std::get_if<double>(&v)) {
    if (k == "strokeStart") return setStrokeStart(*d), true;
    if (k == "strokeEnd") return setStrokeEnd(*d), true;
    if (k == "lineWidth") return setLineWidth(*d), true;
  }
  if (auto c = std::get_if<Color>(&v)) {
    if (k == "strokeColor") return setStrokeColor(*c), true;
    if (k == "fillColor") return setFillColor(*c), true;
  }
  // Unknown keys, and known ones with the wrong value type, go to the base class.
  return Layer::setValueForKeyPath(k, v);
}

}  // namespace ui
