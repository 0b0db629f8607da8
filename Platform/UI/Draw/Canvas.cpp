/*
 * Draws paths, images, gradients, groups and masks into a pixel buffer through cairo. Coordinates
 * are in points, scaled to pixels by the context's matrix, and drawing uses the alpha of the top
 * entry in native_->levels, a stack that save and restore keep in step with cairo's own. Groups
 * and image masks redirect drawing into cairo groups, which reach the buffer when endGroup or
 * finishMasks composites them. The methods that read or change pixels therefore call flushPending
 * first, to bring masked drawing into the buffer.
 */
#include "ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Draw/CanvasNative.h"

namespace ui {
namespace {

void setColor(cairo_t* cr, const Color& c, double alpha) {
  // The state's alpha multiplies the colour's own: 0.5 under a state alpha of 0.5 paints at 0.25.
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

void addPath(cairo_t* cr, const BezierPath& path) {
  // Cairo keeps its current path between calls, so leftover segments would otherwise join this
  // shape.
  cairo_new_path(cr);
  for (const auto& e : path.elements()) {
    switch (e.kind) {
      case PathElement::Kind::MoveTo: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
      case PathElement::Kind::LineTo: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
      case PathElement::Kind::CurveTo:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
        break;
      case PathElement::Kind::Close: cairo_close_path(cr); break;
    }
  }
}

bool usable(const Rect& r) { return r.isFinite() && !r.isEmpty(); }

// How stored pixel coordinates turn into displayed ones, for the eight orientations (w, h: the
// stored size in pixels).
cairo_matrix_t orientationMatrix(ImageOrientation o, double w, double h) {
  cairo_matrix_t m;
  // The arguments are xx, yx, xy, yy, x0, y0, so x' = xx*x + xy*y + x0 and y' = yx*x + yy*y + y0.
  // For Right with a stored size of 4 by 3, x' = 3 - y and y' = x: the stored corner (0, 0) goes
  // to (3, 0), the top right of a picture 3 wide and 4 high.
  switch (o) {
    case ImageOrientation::Up: cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0); break;
    case ImageOrientation::Down: cairo_matrix_init(&m, -1, 0, 0, -1, w, h); break;
    case ImageOrientation::Left: cairo_matrix_init(&m, 0, -1, 1, 0, 0, w); break;
    case ImageOrientation::Right: cairo_matrix_init(&m, 0, 1, -1, 0, h, 0); break;
    case ImageOrientation::UpMirrored: cairo_matrix_init(&m, -1, 0, 0, 1, w, 0); break;
    case ImageOrientation::DownMirrored: cairo_matrix_init(&m, 1, 0, 0, -1, 0, h); break;
    case ImageOrientation::LeftMirrored: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;
    case ImageOrientation::RightMirrored: cairo_matrix_init(&m, 0, -1, -1, 0, h, w); break;
  }
  return m;
}

// True for the orientations that swap width and height when shown.
bool turned(ImageOrientation o) {
  return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
         o == ImageOrientation::RightMirrored;
}

// Paints a source pattern through the rectangle, with the state's alpha.
void paintRect(cairo_t* cr, const Rect& rect, double alpha) {
  // Painting covers the whole clip, so the clip is narrowed to the rectangle first and the restore
  // widens it again.
  cairo_save(cr);
  cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
  cairo_clip(cr);
  if (alpha >= 1)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

// Makes a real copy, unlike surfaceOf, because a mask is used when its level is finished, long
// after the caller's image may have gone.
cairo_surface_t* copySurface(const Image& image) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.pixelWidth(), image.pixelHeight());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // Rows are copied one at a time because cairo picks its own stride, which need not equal the
  // image's.
  auto px = image.pixels();
  for (int y = 0; y < image.pixelHeight(); ++y)
    std::memcpy(dst + static_cast<size_t>(y) * stride, px.data() + y * image.bytesPerRow(), image.bytesPerRow());
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

// Native ------------------------------------------------------------------------------------------

Canvas::Native::~Native() {
  // The context goes first, then the surface, and the pixels last, because the surface draws
  // straight into that buffer and must not outlive its use of it.
  if (cr) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);
  pixels::give(std::move(pixels));
}

void Canvas::Native::finishMasks(Level& l) {
  // Newest first: the group opened last is the innermost, and cairo pops groups in that order.
  for (auto it = l.masks.rbegin(); it != l.masks.rend(); ++it) {
    // The popped group becomes the source and is painted through the mask, so the mask's alpha
    // decides how much of it shows. The pattern belongs to the level and is released here.
    cairo_pop_group_to_source(cr);
    cairo_mask(cr, it->mask);
    cairo_pattern_destroy(it->mask);
  }
  l.masks.clear();
}

cairo_surface_t* surfaceOf(const Image& image) {
  // Borrows the image's pixels without copying, so the surface must be destroyed while the image
  // is still alive. The const_cast is there for cairo's signature; the callers use the surface as
  // a source.
  return cairo_image_surface_create_for_data(const_cast<unsigned char*>(image.pixels().data()), CAIRO_FORMAT_ARGB32,
                                             image.pixelWidth(), image.pixelHeight(),
                                             static_cast<int>(image.bytesPerRow()));
}

// Cairo's pattern matrix goes from user space to pattern pixels, so the forward mapping is built
// first and then inverted. An upright image of 100 by 50 in the rectangle (10, 20, 50, 25) is
// scaled by 0.5 and moved by (10, 20); inverted, (10, 20) reads pixel (0, 0) and (60, 45) reads
// (100, 50).
cairo_matrix_t uprightPatternMatrix(const Image& image, const Rect& rect) {
  double w = image.pixelWidth(), h = image.pixelHeight();
  double dw = turned(image.orientation()) ? h : w, dh = turned(image.orientation()) ? w : h;
  cairo_matrix_t orient = orientationMatrix(image.orientation(), w, h), place, forward;
  cairo_matrix_init(&place, rect.width() / dw, 0, 0, rect.height() / dh, rect.x(), rect.y());
  // Multiplication applies the first matrix first: turn the stored pixels upright, then place
  // them. The other order would rotate about the wrong origin.
  cairo_matrix_multiply(&forward, &orient, &place);
  cairo_matrix_invert(&forward);
  return forward;
}

cairo_matrix_t bitmapPatternMatrix(const Image& image, const Rect& rect) {
  cairo_matrix_t forward;
  // The negative y scale turns the picture over: stored row 0 lands on rect.y + rect.height and
  // the last row near rect.y. Orientation is not considered.
  cairo_matrix_init(&forward, rect.width() / image.pixelWidth(), 0, 0, -rect.height() / image.pixelHeight(), rect.x(),
                    rect.y() + rect.height());
  cairo_matrix_invert(&forward);
  return forward;
}

void gaussianBlur(const PixelBuffer& buffer, double sigma) {
  // Written as a negated comparison so that a NaN sigma is turned away as well.
  if (!(sigma > 0) || buffer.width <= 0 || buffer.height <= 0) return;
  // The box size of the SVG Gaussian-blur filter, made odd so the box has a centre.
  int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
  // A box of one pixel changes nothing. Sigma 0.5 gives floor(0.94 + 0.5) = 1 and stops here;
  // sigma 2 gives floor(3.76 + 0.5) = 4, which the next line makes 5.
  if (d < 2) return;
  if (d % 2 == 0) ++d;
  std::vector<uint8_t> tmp(static_cast<size_t>(buffer.width) * buffer.height * 4);
  PixelBuffer other{tmp.data(), buffer.width, buffer.height, static_cast<size_t>(buffer.width) * 4};
  // Three box passes in a row come close to a Gaussian. They alternate between two buffers, so the
  // result ends in the temporary one and is copied back by rows, as the two row lengths may
  // differ.
  boxConvolve(buffer, other, d, d);
  boxConvolve(other, buffer, d, d);
  boxConvolve(buffer, other, d, d);
  for (int y = 0; y < buffer.height; ++y)
    std::memcpy(buffer.data + buffer.rowBytes * y, other.data + other.rowBytes * y, other.rowBytes);
}

// Canvas ------------------------------------------------------------------------------------------

Canvas::Canvas(std::unique_ptr<Native> native) : native_(std::move(native)) {}
Canvas::~Canvas() = default;

std::unique_ptr<Canvas> Canvas::make(Size size, bool opaque, double scale) {
  // The negated comparisons also reject NaN, which would pass a plain test for zero or less.
  if (!size.isFinite() || !(size.width > 0) || !(size.height > 0) || !std::isfinite(scale) || !(scale > 0))
    return nullptr;
  // A size that is a whole number of pixels up to rounding noise stays that number.
  double pw = std::ceil(size.width * scale - 1e-9), ph = std::ceil(size.height * scale - 1e-9);
  // Checked while still in doubles, before the conversion to int, so a huge size cannot overflow
  // it.
  if (pw > Image::kMaxSide || ph > Image::kMaxSide || pw * ph > static_cast<double>(Image::kMaxPixels)) return nullptr;
  auto native = std::make_unique<Native>();
  native->width = static_cast<int>(pw);
  native->height = static_cast<int>(ph);
  // 32-bit rows need no padding, so the buffer is rows of width * 4 bytes, the same as an Image's.
  const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  const int stride = native->width * 4;
  // The buffer is allocated for tightly packed rows, so a different stride from cairo would make
  // it write outside them.
  if (cairo_format_stride_for_width(format, native->width) != stride) return nullptr;
  native->pixels = pixels::take(static_cast<size_t>(stride) * native->height);
  if (!opaque) std::memset(native->pixels->data(), 0, native->pixels->size());  // a reused buffer holds an old frame
  native->surface =
      cairo_image_surface_create_for_data(native->pixels->data(), format, native->width, native->height, stride);
  // Returning early from here on is enough to clean up: the destructor of Native releases the
  // surface and gives the buffer back.
  if (cairo_surface_status(native->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  native->cr = cairo_create(native->surface);
  native->size = size;
  native->scale = scale;
  native->opaque = opaque;
  // From here on callers draw in points: at scale 2 a line from 0 to 10 covers 20 pixels.
  cairo_scale(native->cr, scale, scale);
  // An opaque canvas starts out black; this paint also overwrites whatever a reused buffer held.
  if (opaque) {
    cairo_set_source_rgb(native->cr, 0, 0, 0);
    cairo_paint(native->cr);
  }
  return std::unique_ptr<Canvas>(new Canvas(std::move(native)));
}

Size Canvas::size() const { return native_->size; }
double Canvas::scale() const { return native_->scale; }
bool Canvas::isOpaque() const { return native_->opaque; }
int Canvas::pixelWidth() const { return native_->width; }
int Canvas::pixelHeight() const { return native_->height; }

void Canvas::save() {
  cairo_save(native_->cr);
  Native::Level next;
  // The new level inherits the alpha but not the masks or open groups, which stay with the level
  // that started them.
  next.alpha = native_->level().alpha;
  native_->levels.push_back(next);
}

void Canvas::restore() {
  // The bottom level belongs to the canvas itself and must stay, since alpha() and the drawing
  // methods read the top of the stack.
  if (native_->levels.size() <= 1) return;  // unbalanced: nothing saved
  Native::Level& l = native_->level();
  while (l.groupsOpen > 0) endGroup();
  // Masked drawing must be composited before the level is popped, because the level holds the mask
  // patterns, and before cairo_restore, because cairo's groups and saves have to nest.
  native_->finishMasks(l);
  native_->levels.pop_back();
  cairo_restore(native_->cr);
}

void Canvas::translate(double x, double y) { cairo_translate(native_->cr, x, y); }
void Canvas::scaleBy(double sx, double sy) {
  // A zero or non-finite factor gives a matrix that cannot be inverted; cairo would then enter an
  // error state and ignore all further drawing on this context.
  if (sx != 0 && sy != 0 && std::isfinite(sx) && std::isfinite(sy)) cairo_scale(native_->cr, sx, sy);
}
void Canvas::rotate(double radians) {
  if (std::isfinite(radians)) cairo_rotate(native_->cr, radians);
}

void Canvas::concat(const AffineTransform& t) {
  // Skipped for the same reason as in scaleBy: a matrix without an inverse would stop the context
  // for good.
  if (!t.isFinite() || !t.isInvertible()) return;
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(native_->cr, &m);
}

AffineTransform Canvas::currentTransform() const {
  cairo_matrix_t m;
  cairo_get_matrix(native_->cr, &m);
  // Divides out the pixel scale that make applied, so a new canvas reports the identity and
  // callers see points.
  double s = native_->scale;
  return {m.xx / s, m.yx / s, m.xy / s, m.yy / s, m.x0 / s, m.y0 / s};
}

void Canvas::flip() {
  // Together these map y to height - y: on a canvas 100 high, y = 10 lands at 90. The move must
  // come before the scale, as cairo applies the later call to coordinates first.
  cairo_translate(native_->cr, 0, native_->size.height);
  cairo_scale(native_->cr, 1, -1);
}

// Replaces the level's alpha rather than multiplying it; non-finite input counts as 1. The
// matching restore brings back the earlier value.
void Canvas::setAlpha(double alpha) { native_->level().alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1; }
double Canvas::alpha() const { return native_->levels.back().alpha; }

void Canvas::clip(const BezierPath& path, bool evenOdd) {
  cairo_t* cr = native_->cr;
  addPath(cr, path);
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  // Put back to the default because methods such as fillRect and clipToRect use the current rule
  // without setting it.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void Canvas::clipToRect(const Rect& rect) {
  if (!rect.isFinite()) return;
  // Turns a negative width or height into the same area with positive sizes.
  Rect r = rect.standardized();
  cairo_rectangle(native_->cr, r.x(), r.y(), r.width(), r.height());
  cairo_clip(native_->cr);
}

void Canvas::clipToMask(const Rect& rect, const Image& mask) {
  cairo_t* cr = native_->cr;
  if (!usable(rect)) {
    // Nothing of the mask lies anywhere: nothing shows.
    cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
    return;
  }
  cairo_surface_t* s = copySurface(mask);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(s);
  // The pattern holds its own reference, so the surface lives on until the pattern is destroyed.
  cairo_surface_destroy(s);
  cairo_matrix_t m = bitmapPatternMatrix(mask, rect);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  // The level now owns the pattern. Drawing goes into the group opened next and is masked when
  // finishMasks runs, from restore or flushPending, so the mask does not show on the surface
  // before then.
  native_->level().masks.push_back({pattern});
  cairo_push_group(cr);
}

Rect Canvas::clipBounds() const {
  double x1, y1, x2, y2;
  // The extents come back in user space, so they follow the current transform.
  cairo_clip_extents(native_->cr, &x1, &y1, &x2, &y2);
  return {x1, y1, x2 - x1, y2 - y1};
}

void Canvas::fillRect(const Rect& rect, const Color& color) {
  if (!rect.isFinite()) return;
  Rect r = rect.standardized();
  cairo_t* cr = native_->cr;
  cairo_new_path(cr);
  cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
  setColor(cr, color, alpha());
  cairo_fill(cr);
}

void Canvas::clearRect(const Rect& rect) {
  if (!rect.isFinite()) return;
  Rect r = rect.standardized();
  cairo_t* cr = native_->cr;
  cairo_save(cr);
  // Clearing ignores colour and alpha and empties the pixels; the surrounding save and restore
  // keep this operator from reaching later drawing.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
  cairo_fill(cr);
  cairo_restore(cr);
}

void Canvas::fill(const BezierPath& path, const Color& color, bool evenOdd) {
  cairo_t* cr = native_->cr;
  addPath(cr, path);
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  setColor(cr, color, alpha());
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void Canvas::stroke(const BezierPath& path, const Color& color, const StrokeStyle& style) {
  // Also catches NaN. A zero width draws nothing here, not a hairline.
  if (!(style.lineWidth > 0) || !std::isfinite(style.lineWidth)) return;
  cairo_t* cr = native_->cr;
  addPath(cr, path);
  cairo_set_line_width(cr, style.lineWidth);
  cairo_set_line_cap(cr, style.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                         : style.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, style.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                          : style.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, style.miterLimit);
  // Cairo refuses a dash list whose lengths are all zero or any of them negative: draw solid.
  bool dashed = !style.dashes.empty() && std::all_of(style.dashes.begin(), style.dashes.end(), [](double d) {
    return d >= 0 && std::isfinite(d);
  }) && std::any_of(style.dashes.begin(), style.dashes.end(), [](double d) { return d > 0; });
  if (dashed)
    cairo_set_dash(cr, style.dashes.data(), static_cast<int>(style.dashes.size()), style.dashPhase);
  else
    cairo_set_dash(cr, nullptr, 0, 0);
  setColor(cr, color, alpha());
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

void Canvas::fillLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point start,
                                Point end) {
  if (colors.empty() || !start.isFinite() || !end.isFinite()) return;
  cairo_t* cr = native_->cr;
  cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  // Locations count when there is one for each colour. Otherwise the colours are spread evenly, so
  // three get 0, 0.5 and 1; a single colour is placed at 0 to avoid dividing by zero.
  bool placed = locations.size() == colors.size();
  double a = alpha();
  for (size_t i = 0; i < colors.size(); ++i) {
    double at = placed ? locations[i]
                       : (colors.size() == 1 ? 0 : static_cast<double>(i) / static_cast<double>(colors.size() - 1));
    const Color& c = colors[i];
    cairo_pattern_add_color_stop_rgba(p, std::clamp(at, 0.0, 1.0), c.red, c.green, c.blue, c.alpha * a);
  }
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, p);
  // Fills the whole current clip, not just the span between the points: padding continues the end
  // colours outward. Callers limit the area by clipping first.
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

namespace {

// One piece of a stretched image: the stored pixels of src (whole pixels) shown in dst (user
// space). A sub-surface keeps the filter from blending in the pixels of the neighbouring piece.
void drawPiece(cairo_t* cr, cairo_surface_t* s, const Rect& src, const Rect& dst, double alpha) {
  // Pieces with no width or height are normal: a zero cap inset gives one, and so does a middle
  // that has been squeezed out.
  if (!usable(src) || !usable(dst)) return;
  cairo_surface_t* piece = cairo_surface_create_for_rectangle(s, src.x(), src.y(), src.width(), src.height());
  cairo_pattern_t* p = cairo_pattern_create_for_surface(piece);
  cairo_matrix_t forward;
  // Maps the piece's own pixels, which start at (0, 0) in the sub-surface, onto dst; cairo wants
  // the inverse.
  cairo_matrix_init(&forward, dst.width() / src.width(), 0, 0, dst.height() / src.height(), dst.x(), dst.y());
  cairo_matrix_invert(&forward);
  cairo_pattern_set_matrix(p, &forward);
  cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, p);
  paintRect(cr, dst, alpha);
  cairo_pattern_destroy(p);
  cairo_surface_destroy(piece);
}

// Nine pieces: the corners keep their size, the edges stretch along, the middle both ways. Caps
// larger than the rectangle shrink in proportion.
void drawStretched(cairo_t* cr, cairo_surface_t* s, const Image& image, const Rect& rect, double alpha) {
  auto in = image.capInsets();
  double sc = image.scale();
  double left = in.left, right = in.right, top = in.top, bottom = in.bottom;
  // Caps of 20 and 20 in a rectangle 30 wide give k = 0.75, so both become 15 and the middle has
  // no width left. The second test keeps the division away from zero.
  if (left + right > rect.width() && left + right > 0) {
    double k = rect.width() / (left + right);
    left *= k, right *= k;
  }
  if (top + bottom > rect.height() && top + bottom > 0) {
    double k = rect.height() / (top + bottom);
    top *= k, bottom *= k;
  }
  double pw = image.pixelWidth(), ph = image.pixelHeight();
  // Cuts between pieces must fall on whole pixels inside the image, because drawPiece takes
  // sub-surfaces there.
  auto whole = [](double v, double hi) { return std::clamp(std::round(v), 0.0, hi); };
  // Source cuts are in pixels, target cuts in points. An image 40 pixels wide at scale 2 with caps
  // of 5 is cut at 0, 10, 30, 40; in a rectangle 100 wide at x = 0 those land on 0, 5, 95, 100.
  // The source uses the original insets even when the target caps were shrunk.
  double sx[4] = {0, whole(in.left * sc, pw), whole(pw - in.right * sc, pw), pw};
  double sy[4] = {0, whole(in.top * sc, ph), whole(ph - in.bottom * sc, ph), ph};
  double dx[4] = {rect.x(), rect.x() + left, rect.x() + rect.width() - right, rect.x() + rect.width()};
  double dy[4] = {rect.y(), rect.y() + top, rect.y() + rect.height() - bottom, rect.y() + rect.height()};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      drawPiece(cr, s, {sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]},
                {dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]}, alpha);
}

}  // namespace

void Canvas::drawImage(const Image& image, const Rect& rect) {
  if (!usable(rect)) return;
  cairo_t* cr = native_->cr;
  cairo_surface_t* s = surfaceOf(image);
  // At its natural size nothing needs stretching, so the image is drawn whole; so are images
  // stored in another orientation, for which the caps are not applied.
  if (!image.capInsets().empty() && image.orientation() == ImageOrientation::Up && rect.size != image.size()) {
    drawStretched(cr, s, image, rect.standardized(), alpha());
  } else {
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    cairo_matrix_t m = uprightPatternMatrix(image, rect);
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
    // Repeats the border pixels outward, so the filter does not blend transparency into the edges
    // when scaling.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, p);
    paintRect(cr, rect.standardized(), alpha());
    cairo_pattern_destroy(p);
  }
  // Released before returning, because the surface points into the caller's image.
  cairo_surface_destroy(s);
}

void Canvas::drawImage(const Image& image, const Rect& rect, const Color& tint) {
  if (!usable(rect)) return;
  cairo_t* cr = native_->cr;
  cairo_surface_t* s = surfaceOf(image);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  cairo_matrix_t m = uprightPatternMatrix(image, rect);
  cairo_pattern_set_matrix(p, &m);
  cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
  cairo_save(cr);
  Rect r = rect.standardized();
  cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
  cairo_clip(cr);
  setColor(cr, tint, alpha());
  // The image serves as a mask: the tint supplies the colour and the image's alpha the coverage,
  // so its own colours do not show.
  cairo_mask(cr, p);
  cairo_restore(cr);
  cairo_pattern_destroy(p);
  cairo_surface_destroy(s);
}

void Canvas::drawBitmap(const Image& image, const Rect& rect) {
  if (!usable(rect)) return;
  cairo_t* cr = native_->cr;
  cairo_surface_t* s = surfaceOf(image);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  // Unlike drawImage this ignores orientation and cap insets and puts the first stored row at the
  // rectangle's largest y, so the picture stands upright after flip().
  cairo_matrix_t m = bitmapPatternMatrix(image, rect);
  cairo_pattern_set_matrix(p, &m);
  cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, p);
  paintRect(cr, rect.standardized(), alpha());
  cairo_pattern_destroy(p);
  cairo_surface_destroy(s);
}

void Canvas::beginGroup(const std::optional<Rect>& bounds) {
  cairo_t* cr = native_->cr;
  cairo_save(cr);
  if (bounds && bounds->isFinite()) {
    Rect r = bounds->standardized();
    // Clipping before the group is pushed also limits how large a surface cairo makes for it.
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr);
  }
  cairo_push_group(cr);
  // Counted on the current level, so restore can close groups left open and endGroup can tell a
  // stray call.
  ++native_->level().groupsOpen;
}

void Canvas::endGroup(double groupAlpha, const std::optional<Shadow>& shadow) {
  Native::Level& l = native_->level();
  // With no group open on this level, popping would disturb cairo's stack, so the call does
  // nothing.
  if (l.groupsOpen <= 0) return;
  --l.groupsOpen;
  cairo_t* cr = native_->cr;
  cairo_pattern_t* group = cairo_pop_group(cr);
  double a = std::clamp(std::isfinite(groupAlpha) ? groupAlpha : 1.0, 0.0, 1.0) * l.alpha;

  // The shadow is made from the group's pixels and painted before the group, which then covers it.
  // If the group is not an image surface, its pixels can't be read this way and it is drawn
  // without a shadow.
  if (shadow && shadow->color.alpha > 0 && a > 0) {
    cairo_surface_t* gs = nullptr;
    if (cairo_pattern_get_surface(group, &gs) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(gs) == CAIRO_SURFACE_TYPE_IMAGE) {
      cairo_surface_flush(gs);
      int w = cairo_image_surface_get_width(gs), h = cairo_image_surface_get_height(gs);
      int gstride = cairo_image_surface_get_stride(gs);
      const unsigned char* gdata = cairo_image_surface_get_data(gs);
      double ox = 0, oy = 0;
      // A group's surface may cover just the clipped area, so its first pixel need not be the
      // canvas's; the offset tells where it lies.
      cairo_surface_get_device_offset(gs, &ox, &oy);
      cairo_surface_t* ss = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      if (w > 0 && h > 0 && cairo_surface_status(ss) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(ss);
        unsigned char* sdata = cairo_image_surface_get_data(ss);
        int sstride = cairo_image_surface_get_stride(ss);
        const Color& c = shadow->color;
        double ca = c.alpha;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // Takes the group's shape from its alpha byte and fills it with the shadow colour.
            // Cairo stores colours already multiplied by alpha, hence ga in the other channels
            // too: full coverage with a shadow alpha of 0.5 stores 127.5 rounded to 128.
            double ga = gdata[y * gstride + x * 4 + 3] / 255.0 * ca;
            unsigned char* p = sdata + y * sstride + x * 4;
            p[0] = static_cast<unsigned char>(std::lround(c.blue * ga * 255));
            p[1] = static_cast<unsigned char>(std::lround(c.green * ga * 255));
            p[2] = static_cast<unsigned char>(std::lround(c.red * ga * 255));
            p[3] = static_cast<unsigned char>(std::lround(ga * 255));
          }
        cairo_matrix_t ctm;
        cairo_get_matrix(cr, &ctm);
        // The square root of the determinant is the average length scale: a plain scale of 3 has
        // determinant 9 and gives 3, so a radius of 2 points blurs with a sigma of 6 pixels.
        double unit = std::sqrt(std::fabs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
        gaussianBlur({sdata, w, h, static_cast<size_t>(sstride)}, shadow->radius * unit);
        cairo_surface_mark_dirty(ss);
        double dx = shadow->offset.width, dy = shadow->offset.height;
        // The offset is turned into pixels while the matrix is still in place; the identity set
        // next is needed because the shadow's pixels are already in device space.
        cairo_user_to_device_distance(cr, &dx, &dy);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        // The group surface's pixel (0, 0) lies at device (-ox, -oy).
        cairo_set_source_surface(cr, ss, -ox + dx, -oy + dy);
        cairo_paint_with_alpha(cr, a);
        cairo_restore(cr);
      }
      cairo_surface_destroy(ss);
    }
  }
  cairo_set_source(cr, group);
  if (a >= 1)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, a);
  cairo_pattern_destroy(group);
  cairo_restore(cr);  // the save of beginGroup
}

void Canvas::Native::flushPending() {
  // Painting behind pending mask clips is still in groups: composite it now and go on in fresh
  // groups, which is the same picture for everything drawn over it later.
  for (auto& l : levels) {
    if (l.masks.empty()) continue;
    // finishMasks releases the patterns and empties the list, so an extra reference to each is
    // taken first and handed back to the level as its group is opened again.
    std::vector<cairo_pattern_t*> masks;
    for (auto& m : l.masks) masks.push_back(cairo_pattern_reference(m.mask));
    finishMasks(l);
    for (auto* m : masks) {
      l.masks.push_back({m});
      cairo_push_group(cr);
    }
  }
  cairo_surface_flush(surface);
}

void Canvas::maskGroup(const std::function<void()>& drawMask) {
  cairo_t* cr = native_->cr;
  cairo_push_group(cr);
  if (drawMask) drawMask();
  cairo_pattern_t* mask = cairo_pop_group(cr);
  cairo_save(cr);
  // Keeps what is already drawn in proportion to the mask's alpha and erases it where the mask is
  // empty. It acts on the current target, so the content to be masked should be in a group of its
  // own.
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
  cairo_set_source(cr, mask);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(mask);
}

std::shared_ptr<Image> Canvas::makeImage() const {
  Native& n = *native_;
  n.flushPending();
  cairo_surface_flush(n.surface);
  // The image gets its own copy, so later drawing on the canvas does not change it.
  auto px = pixels::take(n.pixels->size());
  std::memcpy(px->data(), n.pixels->data(), px->size());
  if (n.opaque)  // RGB24 leaves the fourth byte undefined
    for (size_t i = 3; i < px->size(); i += 4) (*px)[i] = 255;
  return std::make_shared<Image>(n.width, n.height, pixels::share(std::move(px)), n.scale);
}

Image::Pixel Canvas::pixelAt(int x, int y) const {
  Native& n = *native_;
  // Outside the canvas the answer is a default pixel rather than an error.
  if (x < 0 || y < 0 || x >= n.width || y >= n.height) return {};
  n.flushPending();
  const unsigned char* p = cairo_image_surface_get_data(n.surface) +
                           static_cast<size_t>(y) * cairo_image_surface_get_stride(n.surface) + x * 4;
  return {p[0], p[1], p[2], n.opaque ? uint8_t(255) : p[3]};
}

void Canvas::withPixels(const std::function<void(const PixelBuffer&)>& change) {
  Native& n = *native_;
  n.flushPending();
  PixelBuffer buffer{cairo_image_surface_get_data(n.surface), n.width, n.height,
                     static_cast<size_t>(cairo_image_surface_get_stride(n.surface))};
  // The callback works directly on the canvas's memory and must step by the row length it is
  // given.
  change(buffer);
  // Tells cairo that the pixels changed behind its back, so it drops anything it had cached about
  // them.
  cairo_surface_mark_dirty(n.surface);
}

}  // namespace ui
