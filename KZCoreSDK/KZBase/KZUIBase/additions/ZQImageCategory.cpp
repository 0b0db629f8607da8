/*
 * Creates, scales, crops, merges, rounds and blurs images by drawing them into an off-screen
 * canvas and returning its picture. Sources are not altered; each result is a new image, and null
 * stands for failure or a missing source. Drawing runs inside guarded, which turns exceptions into
 * a warning and null. Sizes and offsets that need no canvas come from ZQImageMath. Some operations
 * draw at the screen's scale and others at scale 1, where one point is one pixel, so results of
 * equal point size can differ in pixels.
 */
#include "ZQImageCategory.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ZQImageMath.h"
#include "platform/Format.h"
#include "ui/Canvas.h"
#include "ui/Diagnostics.h"
#include "ui/PixelFilters.h"
#include "ui/ResourceBundle.h"
#include "ui/Screen.h"
#include "ui/TextLayout.h"

using ImagePtr = ZQImageCategory::ImagePtr;

namespace {

double screenScale() { return ui::Screen::main().scale(); }

// Runs an operation so that nothing it throws leaves the API: a failure is no image.
template <typename F>
ImagePtr guarded(F&& operation) {
  // A null returned by the operation itself passes through without a warning; only a throw is
  // logged. The catch-all comes last so that standard exceptions still report their text.
  try {
    return operation();
  } catch (const std::exception& e) {
    ui::warn(platform::format("image operation failed: %s", e.what()));
  } catch (...) {
    ui::warn("image operation failed");
  }
  return nullptr;
}

ui::Size pixelSize(const ui::Image& image) {
  return {static_cast<double>(image.pixelWidth()), static_cast<double>(image.pixelHeight())};
}

std::string describe(const ui::Image& image) {
  return platform::format("<image %dx%d pixels, scale %.f>", image.pixelWidth(), image.pixelHeight(), image.scale());
}

// The image's pixels as a buffer the filters can work on.
struct Buffer {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
  // Rows are packed with four bytes per pixel and no padding. The view points into bytes, so it
  // must not be used after the vector is moved, resized or destroyed.
  ui::PixelBuffer view() { return {bytes.data(), width, height, static_cast<size_t>(width) * 4}; }
};

Buffer bufferOf(const ui::Image& image) {
  auto pixels = image.pixels();
  // Copies the pixels, so filters can overwrite the buffer without touching the image.
  return {std::vector<uint8_t>(pixels.begin(), pixels.end()), image.pixelWidth(), image.pixelHeight()};
}

}  // namespace

ImagePtr ZQImageCategory::imageForOSWithName(const std::string& name) {
  return guarded([&] { return ui::Image::named(ZQImageMath::nameForOS(name), ui::ResourceBundle::main()); });
}

ImagePtr ZQImageCategory::placeholderForSize(ui::Size /*size*/) { return nullptr; }

ImagePtr ZQImageCategory::imageFromWebView(const std::shared_ptr<ui::View>& /*webView*/) { return nullptr; }

ImagePtr ZQImageCategory::imageFromText(const std::string& text, double fontSize) {
  return guarded([&]() -> ImagePtr {
    // The canvas is a square of one font size while the layout is unbounded, so text does not wrap
    // and whatever runs past the square is cut off. It suits a single character.
    auto canvas = ui::Canvas::make({fontSize, fontSize}, false, screenScale());
    if (!canvas) return nullptr;
    ui::TextAttributes attributes;
    attributes.font = ui::Font::systemFont(fontSize);
    auto layout = ui::TextLayout::layout(ui::TextContainer::unbounded(), ui::AttributedString(text, attributes));
    layout->draw(*canvas, {0, 0});
    return canvas->makeImage();
  });
}

ImagePtr ZQImageCategory::imageFromColor(const ui::Color& color, ui::Size size) {
  return guarded([&]() -> ImagePtr {
    auto canvas = ui::Canvas::make(size, false, screenScale());
    if (!canvas) return nullptr;
    canvas->fillRect({0, 0, size.width, size.height}, color);
    return canvas->makeImage();
  });
}

// Redraws the stored pixels so that the turn or mirroring recorded in the orientation becomes part
// of the picture. The work is done in source pixels: transform places the turned image with its
// corner at the origin, and the canvas then scales and flips that to the output size.
ImagePtr ZQImageCategory::scaledCopyOfSize(ui::Size maximum, const ImagePtr& image) {
  if (!image) return nullptr;
  return guarded([&]() -> ImagePtr {
    const double w = image->pixelWidth(), h = image->pixelHeight();
    const ui::Size bounds = ZQImageMath::scaledCopyBounds({w, h}, maximum);
    // One ratio serves both axes: 4000 x 3000 pixels with bounds of 1000 x 750 gives 0.25.
    const double scaleRatio = bounds.width / w;
    using T = ui::AffineTransform;
    const double pi = std::numbers::pi;
    T transform;
    bool exchanged = false;
    switch (image->orientation()) {
      case ui::ImageOrientation::Up: break;
      // A half turn about the origin puts the image at negative coordinates; moving by (w, h)
      // brings it back, so (x, y) lands at (w - x, h - y).
      case ui::ImageOrientation::Down: transform = T::translation(w, h).rotated(pi); break;
      case ui::ImageOrientation::Left:
        // The turn maps (x, y) to (y, -x) and the move lifts it to (y, w - x), so the image now
        // covers h across and w up. Exchanged records that swap for the canvas.
        transform = T::translation(0, w).rotated(3 * pi / 2);
        exchanged = true;
        break;
      case ui::ImageOrientation::Right:
        transform = T::translation(h, 0).rotated(pi / 2);
        exchanged = true;
        break;
      case ui::ImageOrientation::UpMirrored: transform = T::translation(w, 0).scaled(-1, 1); break;
      case ui::ImageOrientation::DownMirrored: transform = T::translation(0, h).scaled(1, -1); break;
      case ui::ImageOrientation::LeftMirrored:
        transform = T::translation(h, w).scaled(-1, 1).rotated(3 * pi / 2);
        exchanged = true;
        break;
      case ui::ImageOrientation::RightMirrored:
        transform = T::scale(-1, 1).rotated(pi / 2);
        exchanged = true;
        break;
      default: return nullptr;  // no such orientation
    }
    // Sideways images swap sides: with bounds of 1000 x 750 the canvas is 750 x 1000.
    const ui::Size canvasSize = exchanged ? ui::Size{bounds.height, bounds.width} : bounds;
    auto canvas = ui::Canvas::make(canvasSize, false, 1);
    if (!canvas) return nullptr;
    const auto orientation = image->orientation();
    if (orientation == ui::ImageOrientation::Left || orientation == ui::ImageOrientation::Right) {
      // Canvas calls act on a point in reverse order, so x becomes (h - x) times the ratio. This
      // mirrors the picture across yet keeps it within the canvas; without the shift by h it would
      // fall off the left edge.
      canvas->scaleBy(-scaleRatio, scaleRatio);
      canvas->translate(-h, 0);
    } else if (exchanged) {
      // The mirrored sideways orientations: the upright context drew them outside the canvas
      // and the sideways one upside down and mirrored; they take the sideways context turned
      // half round.
      canvas->translate(canvasSize.width, canvasSize.height);
      canvas->scaleBy(scaleRatio, -scaleRatio);
      // Cancels the first move across: with h = 3000, a ratio of 0.25 and a canvas 750 wide, x = 0
      // lands at 750 - 750 = 0. Vertically the picture is measured up from the canvas's bottom
      // edge.
      canvas->translate(-h, 0);
    } else {
      // Turns the y axis upwards: y = 0 lands at h times the ratio, the bottom edge, and y = h at
      // the top.
      canvas->scaleBy(scaleRatio, -scaleRatio);
      canvas->translate(0, -h);
    }
    // Added after the scaling so that its offsets, given in full source pixels, are shrunk
    // together with the image.
    canvas->concat(transform);
    canvas->drawBitmap(*image, {0, 0, w, h});
    return canvas->makeImage();
  });
}

ImagePtr ZQImageCategory::photographImage(const ImagePtr& image, double side) {
  if (!image) return nullptr;
  const double w = image->pixelWidth(), h = image->pixelHeight();
  // The shorter side becomes side and the longer keeps the proportion: 4000 x 3000 with side 300
  // asks for 400 x 300. A square image takes the second branch and gives side x side.
  const ui::Size target = w > h ? ui::Size{w / h * side, side} : ui::Size{side, h / w * side};
  return scaledCopyOfSize(target, image);
}

ImagePtr ZQImageCategory::mergeImages(const std::vector<ImagePtr>& images, const ImagePtr& logo) {
  std::vector<ImagePtr> present;
  for (const auto& image : images)
    if (image) present.push_back(image);
  // A logo alone makes no picture; at least one non-null image is needed.
  if (present.empty()) return nullptr;
  return guarded([&]() -> ImagePtr {
    int width = 0, height = 0;
    for (const auto& image : present) {
      // The canvas is as wide as the widest image and as high as all together: 100 x 50 and 80 x
      // 70 give 100 x 120.
      width = std::max(width, image->pixelWidth());
      height += image->pixelHeight();
    }
    auto canvas = ui::Canvas::make({static_cast<double>(width), static_cast<double>(height)}, false, 1);
    if (!canvas) return nullptr;
    // From here y runs up from the bottom-left corner, so the first image lies at the bottom and
    // later ones stack above it.
    canvas->flip();
    // Painted first, so white shows beside images narrower than the canvas and through transparent
    // pixels.
    canvas->fillRect({0, 0, static_cast<double>(width), static_cast<double>(height)}, ui::Color::white());
    double y = 0;
    for (const auto& image : present) {
      const ui::Size size = pixelSize(*image);
      canvas->drawBitmap(*image, {0, y, size.width, size.height});
      y += size.height;
    }
    // Drawn last to lie over the images, at its own pixel size in the corner where y is 0.
    if (logo) {
      const ui::Size size = pixelSize(*logo);
      canvas->drawBitmap(*logo, {0, 0, size.width, size.height});
    }
    return canvas->makeImage();
  });
}

ImagePtr ZQImageCategory::mergeImagesData(const std::vector<platform::Bytes>& data, const ImagePtr& logo) {
  if (data.empty()) return nullptr;
  std::vector<ImagePtr> images;
  for (const auto& bytes : data) {
    auto decoded = ui::Image::decode(bytes);
    if (!decoded) continue;  // not an image: left out of the merge
    // Each picture goes through JPEG at quality 0.6 and is decoded again, so the merge uses the
    // compressed pixels, without transparency. One that fails either step is left out.
    auto jpeg = decoded->jpegData(0.6);
    if (auto again = jpeg ? ui::Image::decode(*jpeg) : nullptr) images.push_back(again);
  }
  return mergeImages(images, logo);
}

ImagePtr ZQImageCategory::zq_roundImageWithFillColor(const ui::Color& fill, const ui::Color& stroke, ui::Size size) {
  return guarded([&]() -> ImagePtr {
    auto canvas = ui::Canvas::make(size, false, screenScale());
    if (!canvas) return nullptr;
    auto oval = ui::BezierPath::oval({0, 0, size.width, size.height});
    // The fill comes before the stroke so that it does not cover the inner half of the outline.
    canvas->fill(oval, fill);
    ui::StrokeStyle style;
    style.lineWidth = 0.5;
    canvas->stroke(oval, stroke, style);
    return canvas->makeImage();
  });
}

// Draws the source, then a blurred copy over it, then the tint. The copy is filtered as raw pixels
// at the screen's scale, and a mask can limit where it covers the source.
ImagePtr ZQImageCategory::applyBlurWithRadius(const ImagePtr& image, double blurRadius,
                                              std::optional<ui::Color> tintColor, double saturationDeltaFactor,
                                              const ImagePtr& maskImage) {
  if (!image) return nullptr;
  const ui::Size size = image->size();
  if (size.width < 1 || size.height < 1) {
    ui::warn(platform::format("*** error: invalid size: (%.2f x %.2f). Both dimensions must be >= 1: %@", size.width,
                              size.height, describe(*image)));
    return nullptr;
  }
  return guarded([&]() -> ImagePtr {
    const ui::Rect rect{0, 0, size.width, size.height};
    const double scale = screenScale();
    const bool hasBlur = blurRadius > ZQImageMath::kEpsilon;
    const bool hasSaturationChange = std::fabs(saturationDeltaFactor - 1) > ZQImageMath::kEpsilon;
    ImagePtr effect;
    if (hasBlur || hasSaturationChange) {
      auto input = ui::Canvas::make(size, false, scale);
      if (!input) return nullptr;
      input->flip();
      input->drawBitmap(*image, rect);
      auto drawn = input->makeImage();
      if (!drawn) return nullptr;
      Buffer in = bufferOf(*drawn);
      // The filters swap between two buffers of equal size, since each pass reads one and writes
      // the other; last tracks which holds the newest result.
      Buffer out{std::vector<uint8_t>(in.bytes.size()), in.width, in.height};
      Buffer* last = &in;
      if (hasBlur) {
        const int d = ZQImageMath::blurBoxSize(blurRadius, scale);
        // Three box passes in a row come close to a Gaussian blur. Being an odd number, they start
        // from in and finish in out.
        ui::boxConvolve(in.view(), out.view(), d, d);
        ui::boxConvolve(out.view(), in.view(), d, d);
        ui::boxConvolve(in.view(), out.view(), d, d);
        last = &out;
      }
      if (hasSaturationChange) {
        const auto matrix = ZQImageMath::saturationMatrix(saturationDeltaFactor);
        // After a blur the newest pixels are in out, so the matrix writes back into in; without
        // one they are still in in and go to out.
        if (hasBlur) {
          ui::colorMatrixMultiply(out.view(), in.view(), matrix.data(), ZQImageMath::kSaturationDivisor);
          last = &in;
        } else {
          ui::colorMatrixMultiply(in.view(), out.view(), matrix.data(), ZQImageMath::kSaturationDivisor);
          last = &out;
        }
      }
      // The bytes are moved out, so neither last nor the buffer behind it may be read after this.
      effect = ui::Image::fromPixels(last->width, last->height, std::move(last->bytes), scale);
    }

    auto output = ui::Canvas::make(size, false, scale);
    if (!output) return nullptr;
    output->flip();
    output->drawBitmap(*image, rect);
    if (hasBlur && effect) {
      // Save and restore confine the mask's clip to the blurred copy; otherwise the tint below
      // would be clipped as well.
      output->save();
      if (maskImage) output->clipToMask(rect, *maskImage);
      output->drawBitmap(*effect, rect);
      output->restore();
    }
    if (tintColor) output->fillRect(rect, *tintColor);
    return output->makeImage();
  });
}

ImagePtr ZQImageCategory::rescaleImageToSize(const ImagePtr& image, ui::Size size) {
  return zq_resizedImageWithSize(image, size, screenScale());
}

// Stretches the image to exactly this size without keeping its proportions; callers that need them
// must work out a fitting size first.
ImagePtr ZQImageCategory::zq_resizedImageWithSize(const ImagePtr& image, ui::Size size, double scale) {
  if (!image) return nullptr;
  return guarded([&]() -> ImagePtr {
    auto canvas = ui::Canvas::make(size, false, scale);
    if (!canvas) return nullptr;
    canvas->drawImage(*image, {0, 0, size.width, size.height});
    return canvas->makeImage();
  });
}

ImagePtr ZQImageCategory::zq_resizedImageWithSize(const ImagePtr& image, ui::Size size) {
  return zq_resizedImageWithSize(image, size, screenScale());
}

ImagePtr ZQImageCategory::cropImageToRect(const ImagePtr& image, const ui::Rect& rect) {
  if (!image) return nullptr;
  return guarded([&]() -> ImagePtr {
    auto canvas = ui::Canvas::make(rect.size, false, 1);
    if (!canvas) return nullptr;
    canvas->flip();
    const ui::Size size = image->size();
    // The rectangle is measured from the image's top-left, but y runs upwards here. For an image
    // 100 high and a rectangle at y = 10 of height 30, the image is drawn at 10 - 70 = -60; its
    // top reaches 40 in a canvas 30 high, so the first 10 rows are cut.
    canvas->drawBitmap(*image,
                       {-rect.origin.x, rect.origin.y - (size.height - rect.size.height), size.width, size.height});
    return canvas->makeImage();
  });
}

ui::Size ZQImageCategory::calculateNewSizeForCroppingBox(const ImagePtr& image, ui::Size box) {
  return image ? ZQImageMath::croppingBoxSize(image->size(), box) : box;
}

// Rescales to the size computed for the box, then cuts the middle out. A scaled image of 150 x 100
// for a box of 100 x 100 is cropped from x = 25. The crop is drawn at scale 1, so the result has
// one pixel per point.
ImagePtr ZQImageCategory::cropCenterAndScaleImageToSize(const ImagePtr& image, ui::Size size) {
  auto scaled = rescaleImageToSize(image, calculateNewSizeForCroppingBox(image, size));
  if (!scaled) return nullptr;
  const ui::Size s = scaled->size();
  return cropImageToRect(scaled,
                         {(s.width - size.width) * 0.5, (s.height - size.height) * 0.5, size.width, size.height});
}

ui::Rect ZQImageCategory::convertCropRect(const ImagePtr& image, const ui::Rect& rect) {
  // Without an image there is no orientation to convert for, so the rectangle comes back
  // unchanged.
  if (!image) return rect;
  return ZQImageMath::convertCropRect(rect, image->size(), static_cast<int>(image->orientation()));
}

ImagePtr ZQImageCategory::croppedImage(const ImagePtr& image, const ui::Rect& rect) {
  if (!image) return nullptr;
  return guarded([&]() -> ImagePtr {
    auto cropped = image->cropped(rect);
    // The cut piece is given the source's orientation again so that it is shown turned the same
    // way. The rectangle is used as passed; convertCropRect is a separate step for the caller.
    return cropped ? cropped->withOrientation(image->orientation()) : nullptr;
  });
}

ImagePtr ZQImageCategory::resizedImage(const ImagePtr& image, ui::Size newSize, ui::ImageOrientation orientation) {
  if (!image) return nullptr;
  return guarded([&]() -> ImagePtr {
    const ui::Size size = image->size();
    // The smaller factor lets the whole image fit: 400 x 200 into 100 x 100 gives 0.25, a target
    // of 100 x 50, centred below with 25 points free above and beneath.
    const double factor = std::min(newSize.width / size.width, newSize.height / size.height);
    const ui::Size target{size.width * factor, size.height * factor};
    auto canvas = ui::Canvas::make(newSize, true, 1);
    if (!canvas) return nullptr;
    canvas->flip();
    const double pi = std::numbers::pi;
    // The turn follows the orientation argument, not the one stored in the image.
    switch (orientation) {
      case ui::ImageOrientation::Down:
      case ui::ImageOrientation::DownMirrored:
        // The move comes before the turn because a half turn alone would carry the picture to
        // negative coordinates, outside the canvas.
        canvas->translate(newSize.width, newSize.height);
        canvas->rotate(pi);
        break;
      case ui::ImageOrientation::Left:
      case ui::ImageOrientation::LeftMirrored:
        canvas->translate(newSize.width, 0);
        canvas->rotate(pi / 2);
        break;
      case ui::ImageOrientation::Right:
      case ui::ImageOrientation::RightMirrored:
        canvas->translate(0, newSize.height);
        canvas->rotate(-pi / 2);
        break;
      default: break;
    }
    canvas->drawBitmap(*image, {(newSize.width - target.width) * 0.5, (newSize.height - target.height) * 0.5,
                                target.width, target.height});
    return canvas->makeImage();
  });
}

ImagePtr ZQImageCategory::zq_roundedImageWithSize(const ImagePtr& image, ui::Size size, double cornerRadius) {
  if (!image) return nullptr;
  return guarded([&]() -> ImagePtr {
    // Fractions are dropped so that the canvas has whole pixels: 50.7 becomes 50.
    const double w = std::floor(size.width), h = std::floor(size.height);
    auto canvas = ui::Canvas::make({w, h}, false, 1);
    if (!canvas) return nullptr;
    // A bitmap context: y up from the bottom-left corner.
    canvas->flip();
    const float radius = static_cast<float>(cornerRadius);
    // Zero skips the clip and leaves square corners. The sign is ignored, so -8 rounds like 8, and
    // a radius of 50 on 100 x 60 is held to 30.
    if (radius != 0) {
      // Larger corners than half the shorter side would cross each other.
      const double r = std::min<double>(std::fabs(radius), std::min(w, h) / 2);
      canvas->clip(ui::BezierPath::roundedRect({0, 0, w, h}, r));
    }
    // Must follow the clip, which affects only later drawing. The image is stretched to the whole
    // canvas.
    canvas->drawBitmap(*image, {0, 0, w, h});
    return canvas->makeImage();
  });
}
