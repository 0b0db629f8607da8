// PNG through libpng's simplified API: it handles every colour type, bit depth, palette,
// transparency chunk and interlacing, reports truncated or corrupt data as an error, and tells us
// the size before it decodes, so the pixel limit holds before any large allocation.
#include <png.h>

#include <cstring>

#include "Draw/Codecs.h"
#include "ui/Diagnostics.h"

namespace ui::codecs {

std::optional<Decoded> decodePNG(std::span<const uint8_t> data) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    warn(std::string("PNG not readable: ") + image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  if (!acceptableSize(image.width, image.height)) {
    warn("PNG refused: " + std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels");
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_BGRA;  // 8-bit sRGB, straight alpha
  Decoded out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    warn(std::string("PNG not readable: ") + image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  premultiply(out.pixels.data(), out.pixels.size() / 4);
  return out;
}

std::optional<std::vector<uint8_t>> encodePNG(const uint8_t* bgra, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> straight(count * 4);
  unpremultiply(bgra, straight.data(), count);

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), 0, nullptr)) {
    warn(std::string("PNG not written: ") + image.message);
    return std::nullopt;
  }
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, straight.data(), 0, nullptr)) {
    warn(std::string("PNG not written: ") + image.message);
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace ui::codecs
