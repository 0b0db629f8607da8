#pragma once
// A layer filled with a linear gradient between colours at locations along a line from the
// start point to the end point, given in unit coordinates of the bounds ((0, 0) top-left,
// (1, 1) bottom-right). Used as a mask, its colours' alpha fades what it masks.
#include <optional>
#include <vector>

#include "ui/Layer.h"

namespace ui {

class GradientLayer : public Layer {
 public:
  static std::shared_ptr<GradientLayer> make();

  const std::vector<Color>& colors() const { return colors_; }
  void setColors(std::vector<Color> colors);
  // Stops for the colours (0...1, one per colour); none spreads them evenly.
  const std::optional<std::vector<double>>& locations() const { return locations_; }
  void setLocations(std::optional<std::vector<double>> locations);
  Point startPoint() const { return startPoint_; }  // (0.5, 0) by default
  void setStartPoint(Point p);
  Point endPoint() const { return endPoint_; }  // (0.5, 1) by default
  void setEndPoint(Point p);

  // The stops in use: the given locations, or even spacing; empty without colours.
  std::vector<double> effectiveLocations() const;
  // The gradient's colour at a fraction (0...1) of the way from start to end.
  Color colorAt(double fraction) const;

 private:
  std::vector<Color> colors_;
  std::optional<std::vector<double>> locations_;
  Point startPoint_{0.5, 0};
  Point endPoint_{0.5, 1};
};

}  // namespace ui
