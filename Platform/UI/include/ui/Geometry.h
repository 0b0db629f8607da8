#pragma once
// Points, sizes, rectangles, edge insets and affine transforms of the view layer, in points.
// The y axis points down, as on the screen.
#include <cmath>
#include <initializer_list>
#include <string>

namespace ui {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  bool isFinite() const { return std::isfinite(x) && std::isfinite(y); }
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
  bool isFinite() const { return std::isfinite(width) && std::isfinite(height); }
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

// A rectangle by its origin (top-left corner) and size. A negative size is allowed as a value
// (it stands for the rectangle reaching left or up from its origin); standardized() makes it
// positive, and every query below works on the standardized rectangle.
struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point o, Size s) : origin(o), size(s) {}
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
  bool operator==(const Rect&) const = default;

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double minX() const { return std::fmin(origin.x, origin.x + size.width); }
  double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
  double minY() const { return std::fmin(origin.y, origin.y + size.height); }
  double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }

  Rect standardized() const { return {minX(), minY(), maxX() - minX(), maxY() - minY()}; }
  // Empty when its width or its height is zero or less (before standardizing), or not a number.
  bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }
  bool isFinite() const { return origin.isFinite() && size.isFinite(); }

  // Whether the point lies inside: the left and top edges belong to the rectangle, the right
  // and bottom edges do not, so two rectangles side by side never both contain a point.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  bool contains(const Rect& r) const;
  // Whether the two overlap. Rectangles that only touch (share an edge or a corner) do not
  // intersect; a rectangle of zero width or height intersects another when it lies inside it
  // past its edges (a line through the other's interior).
  bool intersects(const Rect& r) const;
  // The common part; a zero rectangle at the origin when they do not intersect.
  Rect intersection(const Rect& r) const;
  // The smallest rectangle holding both; an empty rectangle does not widen the other.
  Rect unionWith(const Rect& r) const;
  Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
  Rect insetBy(double dx, double dy) const;
  Rect insetBy(const EdgeInsets& insets) const;
};

// A 2-D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const AffineTransform&) const = default;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double radians);

  bool isIdentity() const { return *this == AffineTransform{}; }
  bool isFinite() const;
  // This transform applied first, then the other.
  AffineTransform concat(const AffineTransform& then) const;
  AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
  AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
  AffineTransform rotated(double radians) const { return rotation(radians).concat(*this); }
  // The inverse; the transform itself when it cannot be inverted.
  AffineTransform inverted() const;
  bool isInvertible() const { return a * d - b * c != 0; }

  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const;
};

// The smallest rectangle holding all the points; a zero rectangle for none.
Rect boundingBox(std::initializer_list<Point> points);
// The box of a rectangle's four corners each mapped by a function.
template <typename Map>
Rect mapCorners(const Rect& r0, Map map) {
  Rect r = r0.standardized();
  return boundingBox({map(Point{r.minX(), r.minY()}), map(Point{r.maxX(), r.minY()}), map(Point{r.minX(), r.maxY()}),
                      map(Point{r.maxX(), r.maxY()})});
}

// Text forms for logs and test failures: "(x, y)", "(w x h)", "(x, y, w, h)".
std::string toString(Point p);
std::string toString(Size s);
std::string toString(const Rect& r);

}  // namespace ui
