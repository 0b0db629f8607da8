#pragma once
// A path of lines and cubic curves: what shape layers stroke and fill and what the canvas draws.
// Arcs, ovals and rounded corners are stored as cubic curves. Angles are in radians from the
// positive x axis; with the y axis pointing down, "clockwise" means clockwise on the screen.
#include <vector>

#include "ui/Geometry.h"

namespace ui {

struct PathElement {
  enum class Kind { MoveTo, LineTo, CurveTo, Close };
  Kind kind = Kind::MoveTo;
  // MoveTo and LineTo use points[0]; CurveTo uses two control points and the end point.
  Point points[3];
  bool operator==(const PathElement& o) const;
};

class BezierPath {
 public:
  BezierPath() = default;
  static BezierPath rect(const Rect& r);
  static BezierPath roundedRect(const Rect& r, double cornerRadius);
  static BezierPath oval(const Rect& r);
  static BezierPath arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

  void moveTo(Point p);
  void lineTo(Point p);
  void quadCurveTo(Point end, Point control);
  void curveTo(Point end, Point control1, Point control2);
  // Adds an arc; a line joins the current point to the arc's start (or a move starts it).
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void close();
  void append(const BezierPath& other);
  void transform(const AffineTransform& t);

  const std::vector<PathElement>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  Point currentPoint() const { return current_; }
  // The box of all points of the path, control points of curves included; zero when empty.
  Rect bounds() const;
  // The path as straight segments, curves split finely enough for drawing.
  BezierPath flattened(double tolerance = 0.1) const;
  // The length of the path along its segments (closing segments included).
  double length() const;
  // The part of the path between two fractions of its length (0...1), as a stroke end
  // animation shows it; an empty path when end <= start.
  BezierPath trimmed(double startFraction, double endFraction) const;
  bool operator==(const BezierPath& o) const { return elements_ == o.elements_; }

 private:
  std::vector<PathElement> elements_;
  Point current_;
  Point subpathStart_;
  bool hasCurrent_ = false;
};

}  // namespace ui
