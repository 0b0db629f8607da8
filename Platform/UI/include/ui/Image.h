#pragma once
// An immutable bitmap image: premultiplied 8-bit pixels in memory order B, G, R, A (Cairo's ARGB32 on
// a little-endian machine), a scale (pixels per point), an orientation, a template flag and cap
// insets for stretching. Copies share the pixels; every "with..." operation returns a new image.
// Images are safe to pass between threads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace ui {

class ResourceBundle;

// The phone platform's orientations, by number: how the stored pixels are turned for display.
enum class ImageOrientation : int {
  Up = 0,
  Down = 1,
  Left = 2,
  Right = 3,
  UpMirrored = 4,
  DownMirrored = 5,
  LeftMirrored = 6,
  RightMirrored = 7,
};

// Automatic draws template images (see isTemplate) tinted; AlwaysTemplate always tints with the
// view's tint colour, keeping only the alpha of the artwork; AlwaysOriginal never tints.
enum class ImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

class Image {
 public:
  // Insets in points of the parts that keep their size when the image is stretched.
  struct CapInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const CapInsets&) const = default;
    bool empty() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
  };

  // One pixel as stored (premultiplied).
  struct Pixel {
    uint8_t b = 0, g = 0, r = 0, a = 0;
    bool operator==(const Pixel&) const = default;
  };

  // Largest image the decoders accept, in pixels; anything larger is refused before decoding.
  static constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;
  // Largest side in pixels (the drawing surfaces' own limit).
  static constexpr int kMaxSide = 32767;

  // An image over premultiplied BGRA pixels, rows packed (width * 4 bytes each). Nothing when the
  // sizes are not positive, exceed the limits or do not match the data.
  static std::shared_ptr<Image> fromPixels(int pixelWidth, int pixelHeight, std::vector<uint8_t> pixels,
                                           double scale = 1);
  // Decodes PNG or JPEG data (told apart by their signatures). Truncated, corrupt, oversized or
  // unknown data gives nothing and a log line. A JPEG's EXIF orientation becomes the orientation.
  static std::shared_ptr<Image> decode(std::span<const uint8_t> data, double scale = 1);
  // Reads and decodes a file; its scale comes from an "@2x" or "@3x" before the extension.
  static std::shared_ptr<Image> contentsOfFile(const std::filesystem::path& path);
  // The image of a name in a bundle, choosing the variant for the main screen's scale. A name
  // without extension looks for ".png", then ".jpg". Nothing when the bundle has no such image.
  static std::shared_ptr<Image> named(const std::string& name, const ResourceBundle& bundle);
  static std::shared_ptr<Image> named(const std::string& name, const ResourceBundle& bundle, double screenScale);

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  double scale() const { return scale_; }
  // The size in points, as displayed: the pixel size over the scale, with width and height
  // exchanged for the four turned orientations.
  Size size() const;
  ImageOrientation orientation() const { return orientation_; }
  ImageRenderingMode renderingMode() const { return renderingMode_; }
  bool isTemplate() const { return renderingMode_ == ImageRenderingMode::AlwaysTemplate; }
  const CapInsets& capInsets() const { return capInsets_; }

  // The stored pixels, rows packed, top row first, in the stored orientation.
  std::span<const uint8_t> pixels() const { return {data_->data(), data_->size()}; }
  size_t bytesPerRow() const { return static_cast<size_t>(width_) * 4; }
  Pixel pixelAt(int x, int y) const;

  std::shared_ptr<Image> withRenderingMode(ImageRenderingMode mode) const;
  std::shared_ptr<Image> withOrientation(ImageOrientation orientation) const;
  std::shared_ptr<Image> withScale(double scale) const;
  std::shared_ptr<Image> resizableImage(CapInsets insets) const;
  // The stored pixels inside the rectangle (in pixels, widened to whole pixels and cut to the
  // image), as an image of scale 1, upright; nothing when nothing of the image lies inside.
  std::shared_ptr<Image> cropped(const Rect& pixels) const;

  // Encoded data, or nothing when the encoder fails. PNG keeps the alpha; JPEG (quality 0...1)
  // has none, so transparent parts come out black. Both write the stored pixels as they are.
  std::optional<std::vector<uint8_t>> pngData() const;
  std::optional<std::vector<uint8_t>> jpegData(double quality) const;
  bool writePNG(const std::filesystem::path& path) const;

  // Straight (not premultiplied) R, G, B, A rows: what codecs and comparisons read.
  std::vector<uint8_t> straightRGBA() const;

  Image(int width, int height, std::shared_ptr<const std::vector<uint8_t>> data, double scale);

 private:
  int width_;
  int height_;
  std::shared_ptr<const std::vector<uint8_t>> data_;
  double scale_;
  ImageOrientation orientation_ = ImageOrientation::Up;
  ImageRenderingMode renderingMode_ = ImageRenderingMode::Automatic;
  CapInsets capInsets_;
};

}  // namespace ui
