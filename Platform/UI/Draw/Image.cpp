/*
 * Builds images from raw pixels, encoded data, files or bundle names, and derives variants, crops
 * and encoded copies from them. A named lookup tries scale variants and a shared cache, then reads
 * the file and passes the bytes to the decoder, which ends in the same size checks as raw pixels.
 * Pixels stay premultiplied B, G, R, A in their stored order; orientation and scale are kept
 * beside them and do not move them. Variants copy the Image object but share its constant pixel
 * buffer, so they are cheap and leave the original unchanged.
 */
#include "ui/Image.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "Draw/Codecs.h"
#include "ui/Diagnostics.h"
#include "ui/ResourceBundle.h"
#include "ui/Screen.h"

namespace fs = std::filesystem;

namespace ui {
namespace {

// Files above this size are not read at all: no image within the pixel limit compresses worse.
constexpr uintmax_t kMaxFileBytes = 512ull * 1024 * 1024;

double scaleOfFileName(const fs::path& path) {
  std::string stem = path.stem().string();
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3;
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2;
  return 1;
}

// Decoded named images, by file: screens ask for the same few pictures on every layout.
class NamedCache {
 public:
  // The lock covers only the lookup, not the decoding that follows a miss. Two threads may thus
  // decode the same file, and the later put replaces the earlier image.
  std::shared_ptr<Image> get(const fs::path& path) {
    std::lock_guard lock(mutex_);
    auto it = images_.find(path);
    return it == images_.end() ? nullptr : it->second;
  }
  void put(const fs::path& path, std::shared_ptr<Image> image) {
    std::lock_guard lock(mutex_);
    // A full cache is emptied at once rather than by age. Images still in use live on through
    // their shared pointers.
    if (images_.size() >= 256) images_.clear();
    images_[path] = std::move(image);
  }

 private:
  std::mutex mutex_;
  std::map<fs::path, std::shared_ptr<Image>> images_;
};

NamedCache& namedCache() {
  // Never deleted, so code that runs during static destruction can still use it.
  static auto* cache = new NamedCache();  // kept for the process
  return *cache;
}

}  // namespace

// The comparison also turns a NaN scale into 1, which keeps the divisions in size() valid.
Image::Image(int width, int height, std::shared_ptr<const std::vector<uint8_t>> data, double scale)
    : width_(width), height_(height), data_(std::move(data)), scale_(scale > 0 ? scale : 1) {}

std::shared_ptr<Image> Image::fromPixels(int pixelWidth, int pixelHeight, std::vector<uint8_t> pixels, double scale) {
  if (pixelWidth <= 0 || pixelHeight <= 0 || !codecs::acceptableSize(pixelWidth, pixelHeight)) return nullptr;
  // The buffer must fit the dimensions exactly, since later reads compute offsets from width and
  // height alone.
  if (pixels.size() != static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * 4) return nullptr;
  return std::make_shared<Image>(pixelWidth, pixelHeight,
                                 std::make_shared<const std::vector<uint8_t>>(std::move(pixels)), scale);
}

std::shared_ptr<Image> Image::decode(std::span<const uint8_t> data, double scale) {
  std::optional<codecs::Decoded> decoded;
  switch (codecs::sniff(data)) {
    case codecs::Format::PNG: decoded = codecs::decodePNG(data); break;
    case codecs::Format::JPEG: decoded = codecs::decodeJPEG(data); break;
    case codecs::Format::Unknown:
      warn("image data of unknown format (" + std::to_string(data.size()) + " bytes)");
      return nullptr;
  }
  if (!decoded) return nullptr;
  auto image = fromPixels(decoded->width, decoded->height, std::move(decoded->pixels), scale);
  // Set afterwards because fromPixels() takes no orientation. The pixels are not turned.
  if (image) image->orientation_ = decoded->orientation;
  return image;
}

std::shared_ptr<Image> Image::contentsOfFile(const fs::path& path) {
  std::error_code ec;
  // The error code overload reports a missing file through ec instead of throwing.
  uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxFileBytes) {
    warn("image file not readable: " + path.string());
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    warn("image file not readable: " + path.string());
    return nullptr;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = decode(data, scaleOfFileName(path));
  if (!image) warn("no image in " + path.string());
  return image;
}

std::shared_ptr<Image> Image::named(const std::string& name, const ResourceBundle& bundle) {
  return named(name, bundle, Screen::main().scale());
}

std::shared_ptr<Image> Image::named(const std::string& name, const ResourceBundle& bundle, double screenScale) {
  if (name.empty()) return nullptr;
  std::string stem = name;
  std::vector<std::string> types = {"png", "jpg", "jpeg"};
  // An extension in the name limits the search to that type. A leading dot does not count as one,
  // so ".icon" stays a whole stem.
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    types = {name.substr(dot + 1)};
  }
  // The variant for the screen first, then the sharper ones, then the rest.
  int wanted = static_cast<int>(std::lround(screenScale));
  // A screen scale of 1.5 rounds to 2, giving the order 2, 3, 1; a scale of 4 is held to 3, giving
  // 3, 2, 1. Within each scale, png comes before jpg and jpeg.
  if (wanted < 1) wanted = 1;
  if (wanted > 3) wanted = 3;
  std::vector<int> scales = {wanted};
  for (int s = 3; s >= 1; --s)
    if (s != wanted) scales.push_back(s);
  for (int s : scales) {
    std::string variant = s == 1 ? stem : stem + "@" + std::to_string(s) + "x";
    for (const auto& type : types) {
      auto path = bundle.pathForResource(variant, type);
      if (!path) continue;
      if (auto cached = namedCache().get(*path)) return cached;
      auto image = contentsOfFile(*path);
      // A file that exists but cannot be decoded ends the search without trying other variants.
      // The failure is not cached, so the next call reads the file again.
      if (!image) return nullptr;
      namedCache().put(*path, image);
      return image;
    }
  }
  return nullptr;
}

// The size in points as displayed, so quarter turns swap the sides: 400 x 300 pixels at scale 2
// with orientation Right give 150 x 200.
Size Image::size() const {
  double w = width_ / scale_, h = height_ / scale_;
  switch (orientation_) {
    case ImageOrientation::Left:
    case ImageOrientation::Right:
    case ImageOrientation::LeftMirrored:
    case ImageOrientation::RightMirrored: return {h, w};
    default: return {w, h};
  }
}

// Coordinates address the stored pixels, before orientation, and the channels come back
// premultiplied. Outside the image the result is a default Pixel.
Image::Pixel Image::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const uint8_t* p = data_->data() + (static_cast<size_t>(y) * width_ + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

std::shared_ptr<Image> Image::withRenderingMode(ImageRenderingMode mode) const {
  auto copy = std::make_shared<Image>(*this);
  copy->renderingMode_ = mode;
  return copy;
}

std::shared_ptr<Image> Image::withOrientation(ImageOrientation orientation) const {
  auto copy = std::make_shared<Image>(*this);
  int value = static_cast<int>(orientation);
  // A value cast from an integer outside 0 to 7 becomes Up.
  copy->orientation_ = value >= 0 && value <= 7 ? orientation : ImageOrientation::Up;
  return copy;
}

std::shared_ptr<Image> Image::withScale(double scale) const {
  auto copy = std::make_shared<Image>(*this);
  copy->scale_ = scale > 0 ? scale : 1;
  return copy;
}

std::shared_ptr<Image> Image::resizableImage(CapInsets insets) const {
  auto copy = std::make_shared<Image>(*this);
  copy->capInsets_ = insets;
  return copy;
}

// The rectangle is in stored pixels, not points. Scale, orientation, insets and rendering mode are
// not carried over to the crop.
std::shared_ptr<Image> Image::cropped(const Rect& pixels) const {
  if (!pixels.isFinite()) return nullptr;
  Rect r = pixels.standardized();
  // Edges round outward, so 1.2 to 3.5 covers columns 1 to 3. Clipping happens in double, before
  // the casts, so a huge finite rectangle cannot overflow an int.
  double x0 = std::max(0.0, std::floor(r.minX())), y0 = std::max(0.0, std::floor(r.minY()));
  double x1 = std::min<double>(width_, std::ceil(r.maxX())), y1 = std::min<double>(height_, std::ceil(r.maxY()));
  if (x1 <= x0 || y1 <= y0) return nullptr;
  int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    std::copy_n(data_->data() + (static_cast<size_t>(y0) + y) * bytesPerRow() + static_cast<size_t>(x0) * 4,
                static_cast<size_t>(w) * 4, out.data() + static_cast<size_t>(y) * w * 4);
  return fromPixels(w, h, std::move(out), 1);
}

std::optional<std::vector<uint8_t>> Image::pngData() const { return codecs::encodePNG(data_->data(), width_, height_); }

std::optional<std::vector<uint8_t>> Image::jpegData(double quality) const {
  return codecs::encodeJPEG(data_->data(), width_, height_, quality);
}

bool Image::writePNG(const fs::path& path) const {
  // Encoding comes before opening, so a failed encode does not truncate an existing file.
  auto data = pngData();
  if (!data) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
  return static_cast<bool>(out);
}

std::vector<uint8_t> Image::straightRGBA() const {
  size_t count = static_cast<size_t>(width_) * height_;
  std::vector<uint8_t> out(count * 4);
  codecs::unpremultiply(data_->data(), out.data(), count);
  // Swaps B and R, as unpremultiply() keeps the stored channel order.
  for (size_t i = 0; i < count; ++i) std::swap(out[i * 4], out[i * 4 + 2]);
  return out;
}

}  // namespace ui
