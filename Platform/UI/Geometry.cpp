/*
 * Rectangle and affine transform arithmetic, with short text forms for output. Results are new
 * values and the operands stay as they were. Transforms compose left to right: a.concat(b) applies
 * a first, then b.
 */
#include "ui/Geometry.h"

#include <algorithm>
#include <cstdio>

namespace ui {

bool Rect::contains(const Rect& r) const {
  return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const {
  // Strict comparisons: rectangles that only share an edge stay apart.
  return minX() < r.maxX() && r.minX() < maxX() && minY() < r.maxY() && r.minY() < maxY();
}

Rect Rect::intersection(const Rect& r) const {
  // Rectangles that merely touch give the default Rect, not a strip of zero width at the shared
  // edge. {0, 0, 10, 10} and {5, 5, 10, 10} give {5, 5, 5, 5}.
  if (!intersects(r)) return {};
  double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
  double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& r) const {
  // An empty rectangle adds nothing, not even its origin: an empty one at (0, 0) joined with {50,
  // 50, 10, 10} gives {50, 50, 10, 10}. When both are empty this one is returned.
  if (r.isEmpty()) return standardized();
  if (isEmpty()) return r.standardized();
  double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
  double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::insetBy(double dx, double dy) const {
  // Standardized first, so that a positive inset moves the edges inward. Negative insets grow the
  // rectangle. Nothing is clamped: a width of 10 inset by 6 becomes -2, so callers must check the
  // size.
  Rect s = standardized();
  return {s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy};
}

Rect Rect::insetBy(const EdgeInsets& e) const {
  Rect s = standardized();
  return {s.origin.x + e.left, s.origin.y + e.top, s.size.width - e.left - e.right, s.size.height - e.top - e.bottom};
}

AffineTransform AffineTransform::rotation(double radians) {
  double cs = std::cos(radians), sn = std::sin(radians);
  // A quarter turn takes (1, 0) to (0, 1).
  return {cs, sn, -sn, cs, 0, 0};
}

bool AffineTransform::isFinite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(tx) &&
         std::isfinite(ty);
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
  // Order matters: a move by 10 followed by a scale of 2 has tx 20, while the scale followed by
  // the move has tx 10.
  return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
          c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const {
  double det = a * d - b * c;
  // A transform that flattens the plane has no inverse and comes back unchanged, so the result
  // alone doesn't show the failure. Otherwise, a scale of 2 with tx 10 inverts to a scale of 0.5
  // with tx -5.
  if (det == 0) return *this;
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect AffineTransform::apply(const Rect& r) const {
  return mapCorners(r, [this](Point p) { return apply(p); });
}

Rect boundingBox(std::initializer_list<Point> points) {
  if (points.size() == 0) return {};
  // Starting from the first point, not from zero, keeps the origin out of the box: (3, 4) and (1,
  // 9) give {1, 4, 2, 5}.
  double x0 = points.begin()->x, x1 = x0, y0 = points.begin()->y, y1 = y0;
  for (const Point& p : points) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {
std::string number(double v) {
  char buf[32];
  // %g keeps six significant digits, so 1234567 prints as 1.23457e+06; the text is too coarse to
  // read values back from.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
}  // namespace

std::string toString(Point p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; }
std::string toString(Size s) { return "(" + number(s.width) + " x " + number(s.height) + ")"; }
std::string toString(const Rect& r) {
  return "(" + number(r.x()) + ", " + number(r.y()) + ", " + number(r.width()) + ", " + number(r.height()) + ")";
}

}  // namespace ui
