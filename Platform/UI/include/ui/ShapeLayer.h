#pragma once
// A layer that fills and strokes a path, in its own bounds' coordinates. The stroke shows the
// part of the path from strokeStart to strokeEnd (fractions of its length), so animating
// "strokeEnd" draws the path progressively.
#include <optional>

#include "ui/BezierPath.h"
#include "ui/Layer.h"

namespace ui {

class ShapeLayer : public Layer {
 public:
  enum class LineCap { Butt, Round, Square };
  enum class LineJoin { Miter, Round, Bevel };

  static std::shared_ptr<ShapeLayer> make();

  const BezierPath& path() const { return path_; }
  void setPath(BezierPath path);
  std::optional<Color> fillColor() const { return fillColor_; }  // black by default; none: no fill
  void setFillColor(std::optional<Color> color);
  std::optional<Color> strokeColor() const { return strokeColor_; }  // none by default: no stroke
  void setStrokeColor(std::optional<Color> color);
  double lineWidth() const { return lineWidth_; }  // 1 by default
  void setLineWidth(double width);
  double strokeStart() const { return strokeStart_; }  // 0 by default
  void setStrokeStart(double fraction);                // kept within 0...1
  double strokeEnd() const { return strokeEnd_; }      // 1 by default
  void setStrokeEnd(double fraction);
  LineCap lineCap = LineCap::Butt;
  LineJoin lineJoin = LineJoin::Miter;

  // Also "strokeStart", "strokeEnd", "lineWidth", "strokeColor", "fillColor".
  AnimationValue valueForKeyPath(const std::string& keyPath) const override;
  bool setValueForKeyPath(const std::string& keyPath, const AnimationValue& value) override;

 private:
  BezierPath path_;
  std::optional<Color> fillColor_ = Color::black();
  std::optional<Color> strokeColor_;
  double lineWidth_ = 1;
  double strokeStart_ = 0;
  double strokeEnd_ = 1;
};

}  // namespace ui
