/*
 * Holds a gradient's colours, optional stops and end points, and computes the colour at a fraction
 * along it. colorAt takes one stop per colour from effectiveLocations and blends the two colours
 * on either side of the fraction. Each accepted change asks for a redraw.
 */
#include "ui/GradientLayer.h"

#include <algorithm>

#include "ui/Diagnostics.h"

namespace ui {

std::shared_ptr<GradientLayer> GradientLayer::make() { return std::make_shared<GradientLayer>(); }

void GradientLayer::setColors(std::vector<Color> colors) {
  colors_ = std::move(colors);
  setNeedsDisplay();
}

void GradientLayer::setLocations(std::optional<std::vector<double>> locations) {
  locations_ = std::move(locations);
  setNeedsDisplay();
}

void GradientLayer::setStartPoint(Point p) {
  // A point with a NaN or infinite coordinate is ignored: the old one stays and no redraw is
  // requested.
  if (!p.isFinite()) return;
  startPoint_ = p;
  setNeedsDisplay();
}

void GradientLayer::setEndPoint(Point p) {
  if (!p.isFinite()) return;
  endPoint_ = p;
  setNeedsDisplay();
}

std::vector<double> GradientLayer::effectiveLocations() const {
  std::vector<double> stops;
  if (colors_.empty()) return stops;
  if (locations_ && locations_->size() == colors_.size()) {
    stops = *locations_;
    for (auto& s : stops) s = std::clamp(s, 0.0, 1.0);
    return stops;
  }
  if (locations_) warn("gradient locations ignored: not one per colour");
  // Spreads the colours evenly: three get 0, 0.5 and 1. A single colour gets 0, which avoids
  // dividing by zero.
  for (size_t i = 0; i < colors_.size(); ++i)
    stops.push_back(colors_.size() == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(colors_.size() - 1));
  return stops;
}

Color GradientLayer::colorAt(double f) const {
  if (colors_.empty()) return Color::clear();
  auto stops = effectiveLocations();
  if (f <= stops.front()) return colors_.front();
  for (size_t i = 1; i < stops.size(); ++i) {
    // With stops 0, 0.5 and 1, a fraction of 0.75 falls in the second pair with t = 0.5. Two equal
    // stops make a hard edge: the fraction on the stop takes the earlier colour, and just past it
    // the blend starts from the later one.
    if (f <= stops[i]) {
      double span = stops[i] - stops[i - 1];
      double t = span > 0 ? (f - stops[i - 1]) / span : 1;
      const Color &a = colors_[i - 1], &b = colors_[i];
      return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t,
              a.alpha + (b.alpha - a.alpha) * t};
    }
  }
  return colors_.back();
}

}  // namespace ui
