#pragma once
// The image codecs behind ui::Image: PNG through libpng's simplified API, JPEG through
// libjpeg-turbo. Decoders read the header first and refuse images over the pixel limit before
// they allocate; every failure is a logged "no image", never a crash.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/Image.h"

namespace ui::codecs {

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // premultiplied B, G, R, A
  ImageOrientation orientation = ImageOrientation::Up;
};

enum class Format { Unknown, PNG, JPEG };
Format sniff(std::span<const uint8_t> data);

// The size check shared by the decoders: positive sides within the surface limit, and no more
// than the pixel limit in all.
bool acceptableSize(uint64_t width, uint64_t height);

std::optional<Decoded> decodePNG(std::span<const uint8_t> data);
std::optional<Decoded> decodeJPEG(std::span<const uint8_t> data);

// Encoders take premultiplied BGRA rows of width * 4 bytes.
std::optional<std::vector<uint8_t>> encodePNG(const uint8_t* bgra, int width, int height);
std::optional<std::vector<uint8_t>> encodeJPEG(const uint8_t* bgra, int width, int height, double quality);

// The orientation of a JPEG's EXIF block (the APP1 payload after "Exif\0\0"), Up when it has none.
ImageOrientation exifOrientation(std::span<const uint8_t> app1);

// Premultiplies straight BGRA in place, and back.
void premultiply(uint8_t* bgra, size_t pixelCount);
void unpremultiply(const uint8_t* bgra, uint8_t* out, size_t pixelCount);

}  // namespace ui::codecs
