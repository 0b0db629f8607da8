/*
 * Builds outlines from move, line, cubic curve and close elements, and measures, flattens and
 * trims them. Quadratic curves and arcs are turned into cubics as they are added, so the later
 * steps deal with four kinds of element. current_ and subpathStart_ follow the elements as they
 * are added and have to be kept in step with them. Length and trimming run on a flattened copy
 * that is cut into straight segments, so for curves both are approximate.
 */
#include "ui/BezierPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

bool PathElement::operator==(const PathElement& o) const {
  if (kind != o.kind) return false;
  // Only the slots that the kind uses count. transform moves the unused ones too, so comparing
  // them could make equal elements look different.
  int used = kind == Kind::CurveTo ? 3 : (kind == Kind::Close ? 0 : 1);
  for (int i = 0; i < used; ++i)
    if (!(points[i] == o.points[i])) return false;
  return true;
}

BezierPath BezierPath::rect(const Rect& r0) {
  Rect r = r0.standardized();
  BezierPath p;
  p.moveTo({r.minX(), r.minY()});
  p.lineTo({r.maxX(), r.minY()});
  p.lineTo({r.maxX(), r.maxY()});
  p.lineTo({r.minX(), r.maxY()});
  p.close();
  return p;
}

BezierPath BezierPath::roundedRect(const Rect& r0, double radius) {
  Rect r = r0.standardized();
  // Half the shorter side is the limit at which two corners meet: a 100 by 40 rectangle with
  // radius 30 gets 20.
  radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
  if (radius <= 0) return rect(r);
  constexpr double pi = std::numbers::pi;
  BezierPath p;
  p.moveTo({r.minX() + radius, r.minY()});
  p.lineTo({r.maxX() - radius, r.minY()});
  // Angles grow clockwise on a y-down screen, so -pi / 2 points up and 0 points right. The four
  // arcs each turn a quarter and end where the next side begins.
  p.addArc({r.maxX() - radius, r.minY() + radius}, radius, -pi / 2, 0, true);
  p.lineTo({r.maxX(), r.maxY() - radius});
  p.addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0, pi / 2, true);
  p.lineTo({r.minX() + radius, r.maxY()});
  p.addArc({r.minX() + radius, r.maxY() - radius}, radius, pi / 2, pi, true);
  p.lineTo({r.minX(), r.minY() + radius});
  p.addArc({r.minX() + radius, r.minY() + radius}, radius, pi, 3 * pi / 2, true);
  p.close();
  return p;
}

BezierPath BezierPath::oval(const Rect& r0) {
  Rect r = r0.standardized();
  BezierPath p;
  if (r.width() <= 0 || r.height() <= 0) return p;
  // A unit circle scaled into the rectangle.
  BezierPath circle = arc({0, 0}, 1, 0, 2 * std::numbers::pi, true);
  circle.close();
  // The unit circle is 2 across, so half the width and height are the scales: 100 by 40 needs 50
  // and 20.
  circle.transform(
      AffineTransform::scale(r.width() / 2, r.height() / 2).concat(AffineTransform::translation(r.midX(), r.midY())));
  return circle;
}

BezierPath BezierPath::arc(Point center, double radius, double start, double end, bool clockwise) {
  BezierPath p;
  p.addArc(center, radius, start, end, clockwise);
  return p;
}

void BezierPath::moveTo(Point pt) {
  elements_.push_back({PathElement::Kind::MoveTo, {pt}});
  current_ = subpathStart_ = pt;
  hasCurrent_ = true;
}

void BezierPath::lineTo(Point pt) {
  // Without a current point there is nothing to draw from, so the first line only places the pen.
  if (!hasCurrent_) {
    moveTo(pt);
    return;
  }
  elements_.push_back({PathElement::Kind::LineTo, {pt}});
  current_ = pt;
}

void BezierPath::quadCurveTo(Point end, Point control) {
  if (!hasCurrent_) moveTo(control);
  // A cubic gives the same curve when its control points lie two thirds of the way from each end
  // to the quadratic one. From (0, 0) to (6, 0) with control (3, 6) they are (2, 4) and (4, 4).
  Point c1{current_.x + 2.0 / 3 * (control.x - current_.x), current_.y + 2.0 / 3 * (control.y - current_.y)};
  Point c2{end.x + 2.0 / 3 * (control.x - end.x), end.y + 2.0 / 3 * (control.y - end.y)};
  curveTo(end, c1, c2);
}

void BezierPath::curveTo(Point end, Point c1, Point c2) {
  if (!hasCurrent_) moveTo(c1);
  elements_.push_back({PathElement::Kind::CurveTo, {c1, c2, end}});
  current_ = end;
}

void BezierPath::addArc(Point c, double radius, double start, double end, bool clockwise) {
  constexpr double twoPi = 2 * std::numbers::pi;
  // The negated test also turns away a NaN radius. Nothing is added and the pen stays where it
  // was.
  if (!(radius > 0) || !std::isfinite(start) || !std::isfinite(end)) return;
  double sweep = end - start;
  // Clockwise on a y-down screen is the direction of growing angles.
  if (clockwise) {
    // Turns a backward sweep into the forward one that ends at the same angle: from pi / 2 to 0
    // the sweep is -pi / 2, which becomes 3 pi / 2. Exactly one turn backwards becomes a full
    // circle.
    if (sweep < 0) sweep = std::fmod(sweep, twoPi) + twoPi;
    // More than one turn would only trace the same circle again.
    if (sweep > twoPi) sweep = twoPi;
  } else {
    if (sweep > 0) sweep = std::fmod(sweep, twoPi) - twoPi;
    if (sweep < -twoPi) sweep = -twoPi;
  }
  Point first{c.x + radius * std::cos(start), c.y + radius * std::sin(start)};
  // An arc added to a started path is joined to it by a line, which has no length if the pen is
  // already there.
  if (hasCurrent_)
    lineTo(first);
  else
    moveTo(first);
  // One cubic covers at most a quarter turn. The small subtraction absorbs rounding, so a full
  // circle gives 4 pieces and not 5; a zero sweep still gives one.
  int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
  double step = sweep / pieces;
  // For a quarter turn this is about 0.5523. An anticlockwise step makes it negative, which turns
  // the control points round, so the formulas below serve both directions.
  double k = 4.0 / 3.0 * std::tan(step / 4);  // control distance of a cubic quarter arc
  double a = start;
  for (int i = 0; i < pieces; ++i) {
    double b = a + step;
    Point p0{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
    Point p1{c.x + radius * std::cos(b), c.y + radius * std::sin(b)};
    // The control points lie on the tangents at the two ends, which lets neighbouring pieces join
    // without a corner.
    Point c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
    Point c2{p1.x + k * radius * std::sin(b), p1.y - k * radius * std::cos(b)};
    curveTo(p1, c1, c2);
    a = b;
  }
}

void BezierPath::close() {
  if (!hasCurrent_) return;
  elements_.push_back({PathElement::Kind::Close, {}});
  // hasCurrent_ stays set, so a line added after closing goes on from the start of the closed
  // subpath.
  current_ = subpathStart_;
}

void BezierPath::append(const BezierPath& other) {
  for (const auto& e : other.elements_) {
    switch (e.kind) {
      case PathElement::Kind::MoveTo: moveTo(e.points[0]); break;
      case PathElement::Kind::LineTo: lineTo(e.points[0]); break;
      // Elements store the end point last, while curveTo takes it first.
      case PathElement::Kind::CurveTo: curveTo(e.points[2], e.points[0], e.points[1]); break;
      case PathElement::Kind::Close: close(); break;
    }
  }
}

void BezierPath::transform(const AffineTransform& t) {
  for (auto& e : elements_)
    for (auto& p : e.points) p = t.apply(p);
  // The pen moves with the points; otherwise the next line or close would use a position from
  // before the transform.
  current_ = t.apply(current_);
  subpathStart_ = t.apply(subpathStart_);
}

Rect BezierPath::bounds() const {
  if (elements_.empty()) return {};
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const auto& e : elements_) {
    // Control points are counted, so the box contains the curve but can be larger. A curve from
    // (0, 0) to (10, 0) with controls (0, 12) and (10, 12) rises to 9, yet the box reaches 12.
    int used = e.kind == PathElement::Kind::CurveTo ? 3 : (e.kind == PathElement::Kind::Close ? 0 : 1);
    for (int i = 0; i < used; ++i) {
      const Point& p = e.points[i];
      // The first point sets all four edges; starting from the zeros would stretch the box to the
      // origin.
      if (!any) {
        x0 = x1 = p.x;
        y0 = y1 = p.y;
        any = true;
      }
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

BezierPath BezierPath::flattened(double tolerance) const {
  BezierPath out;
  Point cur, start;
  for (const auto& e : elements_) {
    switch (e.kind) {
      case PathElement::Kind::MoveTo:
        out.moveTo(e.points[0]);
        cur = start = e.points[0];
        break;
      case PathElement::Kind::LineTo:
        out.lineTo(e.points[0]);
        cur = e.points[0];
        break;
      case PathElement::Kind::CurveTo: {
        const Point &c1 = e.points[0], &c2 = e.points[1], &end = e.points[2];
        // The length along the control points is at least that of the curve, so it serves as a
        // cheap measure of its size.
        double hull = std::hypot(c1.x - cur.x, c1.y - cur.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) +
                      std::hypot(end.x - c2.x, end.y - c2.y);
        // The step count grows with the square root of size over tolerance: 100 at a tolerance of
        // 0.25 gives 20 steps. The lower limit on tolerance avoids dividing by zero, and a curve
        // without length still gets one step.
        int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(hull / std::max(tolerance, 1e-3)))), 1, 256);
        // Starts at 1 because the curve's first point is already in the output. cur has to keep
        // that first point until the loop is done.
        for (int i = 1; i <= steps; ++i) {
          double t = static_cast<double>(i) / steps, u = 1 - t;
          out.lineTo({u * u * u * cur.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * end.x,
                      u * u * u * cur.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y});
        }
        cur = end;
        break;
      }
      case PathElement::Kind::Close:
        out.close();
        cur = start;
        break;
    }
  }
  return out;
}

namespace {
// Straight segments of a flattened path, closing segments included.
struct Segment {
  Point a, b;
  // True for the first segment after a move or a close; trimmed uses it to lift the pen.
  bool startsSubpath;
};
std::vector<Segment> segments(const BezierPath& flat) {
  std::vector<Segment> out;
  Point cur, start;
  bool fresh = true;
  for (const auto& e : flat.elements()) {
    switch (e.kind) {
      case PathElement::Kind::MoveTo:
        cur = start = e.points[0];
        fresh = true;
        break;
      case PathElement::Kind::LineTo:
        out.push_back({cur, e.points[0], fresh});
        fresh = false;
        cur = e.points[0];
        break;
      case PathElement::Kind::Close:
        // The closing side counts as a segment, so it is part of the length and can be trimmed
        // like the others.
        out.push_back({cur, start, fresh});
        fresh = true;
        cur = start;
        break;
      case PathElement::Kind::CurveTo: break;  // not in a flattened path
    }
  }
  return out;
}
}  // namespace

double BezierPath::length() const {
  double total = 0;
  // Chords cut across the bends of a curve, so the sum comes out slightly short.
  for (const auto& s : segments(flattened())) total += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
  return total;
}

BezierPath BezierPath::trimmed(double startFraction, double endFraction) const {
  startFraction = std::clamp(startFraction, 0.0, 1.0);
  endFraction = std::clamp(endFraction, 0.0, 1.0);
  BezierPath out;
  if (!(endFraction > startFraction)) return out;
  auto segs = segments(flattened());
  double total = 0;
  for (const auto& s : segs) total += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
  if (total <= 0) return out;
  // The fractions refer to the length of all subpaths together. For a square of side 10, 0.125 to
  // 0.5 becomes 5 to 20: the second half of the first side and the whole second side.
  double from = startFraction * total, to = endFraction * total, walked = 0;
  bool drawing = false;
  for (const auto& s : segs) {
    double len = std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
    double segStart = walked, segEnd = walked + len;
    walked = segEnd;
    // Segments without length must be skipped, because the lambda below divides by len.
    if (segEnd <= from || len == 0) continue;
    if (segStart >= to) break;
    auto at = [&](double d) {
      double t = std::clamp((d - segStart) / len, 0.0, 1.0);
      return Point{s.a.x + (s.b.x - s.a.x) * t, s.a.y + (s.b.y - s.a.y) * t};
    };
    Point a = at(std::max(from, segStart)), b = at(std::min(to, segEnd));
    // Without a move at a new subpath, the gap between two subpaths would be drawn as a line.
    if (!drawing || s.startsSubpath) out.moveTo(a);
    out.lineTo(b);
    drawing = true;
  }
  return out;
}

}  // namespace ui
