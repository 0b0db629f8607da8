#pragma once
// A bitmap drawing context on Cairo: a size in points, a scale in pixels per point and an
// opacity flag. Coordinates are points with the y axis down and the origin at the top left, as
// in views. Painting follows the graphics state (transform, clip, alpha), which save() and
// restore() keep on a stack. Pixels are premultiplied B, G, R, A (see ui/Image.h).
//
// Two ways of drawing an image: drawImage() shows it upright in the rectangle (its orientation and
// cap insets applied), as a view shows it; drawBitmap() lays the raw pixel rows into the rectangle
// the way a bitmap context does, first row at the rectangle's bottom edge (larger y), so it comes
// out upside down unless the canvas has been flipped first.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/BezierPath.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/PixelFilters.h"

namespace ui {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct StrokeStyle {
  double lineWidth = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miterLimit = 10;
  std::vector<double> dashes;  // lengths of dashes and gaps, in turn; empty for a solid line
  double dashPhase = 0;
};

// A shadow cast by what a group draws: its colour (with alpha), its offset and its blur radius,
// in points. The blur is a Gaussian of that standard deviation, approximated by three box blurs.
struct Shadow {
  Color color = Color::black();
  Size offset;
  double radius = 0;
};

class Canvas {
 public:
  // A canvas of the size at the scale, filled clear (or black when opaque). Nothing when the
  // size or the scale is not positive and finite, or the bitmap would exceed the image limits.
  static std::unique_ptr<Canvas> make(Size size, bool opaque = false, double scale = 1);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Size size() const;
  double scale() const;
  bool isOpaque() const;
  int pixelWidth() const;
  int pixelHeight() const;

  // Graphics state.
  void save();
  void restore();
  void translate(double x, double y);
  void scaleBy(double sx, double sy);
  void rotate(double radians);
  void concat(const AffineTransform& transform);
  // The transform from user space to canvas points.
  AffineTransform currentTransform() const;
  // Turns the y axis up with the origin at the bottom left: scale (1, -1), then move by the height.
  void flip();
  // An alpha that multiplies everything painted after it in this state.
  void setAlpha(double alpha);
  double alpha() const;

  // Clipping; each narrows the clip of the current state.
  void clip(const BezierPath& path, bool evenOdd = false);
  void clipToRect(const Rect& rect);
  // Clips to the alpha of an image laid out like drawBitmap(). Painting after it goes through
  // the mask when the state is restored or the canvas read.
  void clipToMask(const Rect& rect, const Image& mask);
  // The bounding box of the clip, in user space.
  Rect clipBounds() const;

  // Painting.
  void fillRect(const Rect& rect, const Color& color);
  void clearRect(const Rect& rect);  // makes the rectangle transparent (black when opaque)
  void fill(const BezierPath& path, const Color& color, bool evenOdd = false);
  void stroke(const BezierPath& path, const Color& color, const StrokeStyle& style);
  // Paints the clip area with a linear gradient from start to end, colours placed at the
  // locations (0...1; evenly spread when the list is empty or of another length).
  void fillLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point start,
                          Point end);
  void drawImage(const Image& image, const Rect& rect);
  // The image's alpha filled with the colour: how template images show in a tint colour.
  void drawImage(const Image& image, const Rect& rect, const Color& tint);
  void drawBitmap(const Image& image, const Rect& rect);
  // Text wrapped into the rectangle (cut off where it does not fit), in the font and colour.
  void drawText(const std::string& text, const Rect& rect, const Font& font, const Color& color);

  // Groups: what is drawn between beginGroup() and endGroup() is composited at once, with an
  // alpha and, when given, the shadow its alpha casts. Bounds (user space), when known, limit
  // the offscreen area to what the group and its shadow can reach.
  void beginGroup(const std::optional<Rect>& bounds = std::nullopt);
  void endGroup(double alpha = 1, const std::optional<Shadow>& shadow = std::nullopt);
  // Inside a group: keeps of what the group holds only as much as the alpha of what drawMask
  // paints (drawn in the current user space), as a mask layer does.
  void maskGroup(const std::function<void()>& drawMask);

  // Reading back.
  std::shared_ptr<Image> makeImage() const;
  Image::Pixel pixelAt(int x, int y) const;
  // Hands the pixels to a function that may change them in place (filters), then takes them back.
  void withPixels(const std::function<void(const PixelBuffer&)>& change);

  struct Native;
  Native& native() const { return *native_; }

 private:
  explicit Canvas(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace ui
