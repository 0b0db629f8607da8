#pragma once
// Drawing a tree of views: each view's layer (background, corners, border, shadow, opacity,
// mask, extra shape and gradient layers), its own content (View::draw) and its subviews, with
// transforms and clipping, as they are on screen at the clock's present time (animations in
// flight included).
#include <filesystem>
#include <memory>

#include "ui/Canvas.h"
#include "ui/Image.h"

namespace ui {

class View;
class Layer;

// Draws the view in the canvas with the view's bounds in the canvas's current user space (the
// view's own position and transform are not applied; its look is).
void renderView(Canvas& canvas, View& view);
// Draws a layer that belongs to no view (a free layer tree) the same way.
void renderLayer(Canvas& canvas, Layer& layer);

// The picture of the view's bounds, not opaque, at the scale (0: the main screen's scale).
// Nothing when the bounds are empty or too large for a picture.
std::shared_ptr<Image> render(View& view, double scale = 0);
// The same, written as PNG; false when there is no picture or the file cannot be written.
bool renderPNG(View& view, const std::filesystem::path& path, double scale = 0);
// A view's snapshot image, as cells that are lifted take one (at scale 4).
inline std::shared_ptr<Image> snapshot(View& view, double scale) { return render(view, scale); }

}  // namespace ui
