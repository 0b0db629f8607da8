// The renderer. For each view, in its bounds' coordinates: the layer's shadow and background,
// the view's own drawing, the layer's extra sublayers, the subviews (inside the rounded clip when
// the layer masks to its bounds), then the border over all of it; opacity, shadow and mask make
// the whole an offscreen group composited at once.
#include "ui/Render.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "ui/GradientLayer.h"
#include "ui/Screen.h"
#include "ui/ShapeLayer.h"
#include "ui/View.h"

namespace ui {
namespace {

template <class T>
T presented(const Layer& layer, const char* keyPath, T fallback) {
  AnimationValue v = layer.presentationValue(keyPath);
  if (const T* p = std::get_if<T>(&v)) return *p;
  return fallback;
}

Rect presentedBounds(const Layer& l) { return presented(l, "bounds", l.bounds()); }

// From a layer's bounds space into its parent's: position + transform (x - centre of the bounds).
void enterLayer(Canvas& canvas, const Layer& l) {
  Point position = presented(l, "position", l.position());
  Rect b = presentedBounds(l);
  canvas.translate(position.x, position.y);
  canvas.concat(l.presentationTransform());
  canvas.translate(-b.x() - b.width() / 2, -b.y() - b.height() / 2);
}

AffineTransform layerToParent(const Layer& l) {
  Point position = presented(l, "position", l.position());
  Rect b = presentedBounds(l);
  return AffineTransform::translation(-b.x() - b.width() / 2, -b.y() - b.height() / 2)
      .concat(l.presentationTransform())
      .concat(AffineTransform::translation(position.x, position.y));
}

bool visible(const Layer& l) { return !l.isHidden() && l.presentationOpacity() > 0.002; }

struct ShadowLook {
  Shadow shadow;
  bool shows = false;
};

ShadowLook shadowOf(const Layer& l) {
  ShadowLook out;
  double opacity = presented(l, "shadowOpacity", l.shadowOpacity());
  Color color = presented(l, "shadowColor", l.shadowColor().value_or(Color::black()));
  // A layer that clips to its bounds clips its shadow away too, as on the phone.
  if (opacity <= 0 || color.alpha <= 0 || l.masksToBounds()) return out;
  out.shadow.color = color.withAlpha(color.alpha * std::min(opacity, 1.0));
  out.shadow.offset = presented(l, "shadowOffset", l.shadowOffset());
  out.shadow.radius = std::max(0.0, presented(l, "shadowRadius", l.shadowRadius()));
  out.shows = true;
  return out;
}

// What a layer and everything inside it can cover, in its bounds' space (for offscreen groups).
Rect extentOf(const Layer& l, const View* view) {
  Rect b = presentedBounds(l);
  if (l.masksToBounds()) return b;
  Rect out = b;
  for (const auto& sub : l.sublayers())
    if (visible(*sub)) out = out.unionWith(layerToParent(*sub).apply(extentOf(*sub, nullptr)));
  if (view)
    for (const auto& sub : view->subviews())
      if (visible(*sub->layer()))
        out = out.unionWith(layerToParent(*sub->layer()).apply(extentOf(*sub->layer(), sub.get())));
  return out;
}

void drawLayer(Canvas& canvas, const Layer& l, View* view);

// A layer's own content, beyond its background: the gradient or the shape.
void drawLayerContent(Canvas& canvas, const Layer& l, const Rect& b) {
  if (auto* g = dynamic_cast<const GradientLayer*>(&l)) {
    if (g->colors().empty()) return;
    Point s = g->startPoint(), e = g->endPoint();
    canvas.save();
    canvas.clipToRect(b);
    canvas.fillLinearGradient(g->colors(), g->effectiveLocations(), {b.x() + s.x * b.width(), b.y() + s.y * b.height()},
                              {b.x() + e.x * b.width(), b.y() + e.y * b.height()});
    canvas.restore();
  } else if (auto* shape = dynamic_cast<const ShapeLayer*>(&l)) {
    if (shape->path().isEmpty()) return;
    std::optional<Color> fill = shape->fillColor(), stroke = shape->strokeColor();
    if (fill) fill = presented(l, "fillColor", *fill);
    if (fill && fill->alpha > 0) canvas.fill(shape->path(), *fill);
    double start = std::clamp(presented(l, "strokeStart", shape->strokeStart()), 0.0, 1.0);
    double end = std::clamp(presented(l, "strokeEnd", shape->strokeEnd()), 0.0, 1.0);
    double width = presented(l, "lineWidth", shape->lineWidth());
    if (!stroke || width <= 0 || end <= start) return;
    StrokeStyle style;
    style.lineWidth = width;
    style.cap = static_cast<LineCap>(shape->lineCap);
    style.join = static_cast<LineJoin>(shape->lineJoin);
    Color color = presented(l, "strokeColor", *stroke);
    if (start <= 0 && end >= 1)
      canvas.stroke(shape->path(), color, style);
    else
      canvas.stroke(shape->path().trimmed(start, end), color, style);
  }
}

void drawLayerBody(Canvas& canvas, const Layer& l, View* view, const Rect& b) {
  double radius = std::max(0.0, presented(l, "cornerRadius", l.cornerRadius()));
  BezierPath outline = radius > 0 ? BezierPath::roundedRect(b, radius) : BezierPath::rect(b);
  Color background = presented(l, "backgroundColor", l.backgroundColor().value_or(Color::clear()));
  if (background.alpha > 0) canvas.fill(outline, background);
  bool clips = l.masksToBounds();
  if (clips) {
    canvas.save();
    canvas.clip(outline);
  }
  drawLayerContent(canvas, l, b);
  if (view) view->draw(canvas, b);
  for (const auto& sub : l.sublayers()) drawLayer(canvas, *sub, nullptr);
  if (view)
    for (const auto& sub : view->subviews()) drawLayer(canvas, *sub->layer(), sub.get());
  if (clips) canvas.restore();

  double borderWidth = presented(l, "borderWidth", l.borderWidth());
  if (borderWidth > 0) {
    Color c = presented(l, "borderColor", l.borderColor());
    Rect inner = b.insetBy(borderWidth / 2, borderWidth / 2);
    if (c.alpha > 0 && inner.width() >= 0 && inner.height() >= 0) {
      StrokeStyle style;
      style.lineWidth = borderWidth;
      double r = std::max(0.0, radius - borderWidth / 2);
      canvas.stroke(r > 0 ? BezierPath::roundedRect(inner, r) : BezierPath::rect(inner), c, style);
    }
  }
}

// The layer in its own bounds' space (the canvas is already there).
void drawLayerHere(Canvas& canvas, const Layer& l, View* view) {
  Rect b = presentedBounds(l);
  double opacity = std::clamp(l.presentationOpacity(), 0.0, 1.0);
  ShadowLook shadow = shadowOf(l);
  bool grouped = opacity < 1 || shadow.shows || l.mask();
  if (!grouped) {
    drawLayerBody(canvas, l, view, b);
    return;
  }
  Rect area = extentOf(l, view);
  if (shadow.shows) {
    double reach = shadow.shadow.radius * 3 + 1;
    area =
        area.unionWith(area.offsetBy(shadow.shadow.offset.width, shadow.shadow.offset.height).insetBy(-reach, -reach));
  }
  canvas.beginGroup(area.insetBy(-1, -1));
  drawLayerBody(canvas, l, view, b);
  if (auto mask = l.mask()) canvas.maskGroup([&] { drawLayer(canvas, *mask, nullptr); });
  canvas.endGroup(opacity, shadow.shows ? std::optional<Shadow>(shadow.shadow) : std::nullopt);
}

// A sublayer (or a subview's layer) from its parent's bounds space.
void drawLayer(Canvas& canvas, const Layer& l, View* view) {
  if (!visible(l)) return;
  canvas.save();
  enterLayer(canvas, l);
  drawLayerHere(canvas, l, view);
  canvas.restore();
}

void renderRoot(Canvas& canvas, const Layer& l, View* view) {
  if (l.isHidden()) return;
  Rect b = presentedBounds(l);
  canvas.save();
  canvas.translate(-b.x(), -b.y());
  drawLayerHere(canvas, l, view);
  canvas.restore();
}

}  // namespace

void renderView(Canvas& canvas, View& view) { renderRoot(canvas, *view.layer(), &view); }

void renderLayer(Canvas& canvas, Layer& layer) { renderRoot(canvas, layer, nullptr); }

std::shared_ptr<Image> render(View& view, double scale) {
  if (!(scale > 0)) scale = Screen::main().scale();
  Rect b = presentedBounds(*view.layer());
  auto canvas = Canvas::make(b.size, false, scale);
  if (!canvas) return nullptr;
  renderView(*canvas, view);
  return canvas->makeImage();
}

bool renderPNG(View& view, const std::filesystem::path& path, double scale) {
  auto image = render(view, scale);
  return image && image->writePNG(path);
}

}  // namespace ui
