/*
 * Recognises image data by its first bytes, limits its dimensions, reads the EXIF orientation and
 * converts pixels between straight and premultiplied alpha. These are stateless helpers around the
 * actual decoding and encoding. Each checks lengths before it reads untrusted bytes, and odd input
 * falls back to Unknown or Up instead of failing.
 */
#include "Draw/Codecs.h"

#include <cstring>

namespace ui::codecs {

Format sniff(std::span<const uint8_t> data) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (data.size() >= 8 && std::memcmp(data.data(), png, 8) == 0) return Format::PNG;
  if (data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return Format::JPEG;
  return Format::Unknown;
}

// The sides are tested before the product, so huge header values are turned down before they are
// multiplied.
bool acceptableSize(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= static_cast<uint64_t>(Image::kMaxSide) &&
         height <= static_cast<uint64_t>(Image::kMaxSide) && width * height <= Image::kMaxPixels;
}

ImageOrientation exifOrientation(std::span<const uint8_t> app1) {
  static const uint8_t exif[6] = {'E', 'x', 'i', 'f', 0, 0};
  // 14 bytes cover the prefix and the 8-byte TIFF header, so the fixed reads below stay in bounds.
  if (app1.size() < 6 + 8 || std::memcmp(app1.data(), exif, 6) != 0) return ImageOrientation::Up;
  std::span<const uint8_t> tiff = app1.subspan(6);
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    little = true;
  else if (tiff[0] == 'M' && tiff[1] == 'M')
    little = false;
  else
    return ImageOrientation::Up;
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
  };
  auto u32 = [&](size_t at) -> uint64_t {
    return little ? u16(at) | (uint64_t(u16(at + 2)) << 16) : (uint64_t(u16(at)) << 16) | u16(at + 2);
  };
  if (u16(2) != 42) return ImageOrientation::Up;
  // Offsets count from the TIFF header, not from the start of the block. They are kept in 64 bits
  // so that adding to a large one cannot wrap.
  uint64_t ifd = u32(4);
  if (ifd + 2 > tiff.size()) return ImageOrientation::Up;
  uint32_t count = u16(static_cast<size_t>(ifd));
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t entry = ifd + 2 + uint64_t(i) * 12;
    if (entry + 12 > tiff.size()) break;
    size_t at = static_cast<size_t>(entry);
    if (u16(at) != 0x0112) continue;
    // A SHORT sits in the first two bytes of the value field in either byte order, hence the read
    // at offset 8.
    if (u16(at + 2) != 3) break;  // orientation is a SHORT
    // EXIF numbers the corner where the first row starts; the platform names the turn to undo.
    switch (u16(at + 8)) {
      case 2: return ImageOrientation::UpMirrored;
      case 3: return ImageOrientation::Down;
      case 4: return ImageOrientation::DownMirrored;
      case 5: return ImageOrientation::LeftMirrored;
      case 6: return ImageOrientation::Right;
      case 7: return ImageOrientation::RightMirrored;
      case 8: return ImageOrientation::Left;
      default: return ImageOrientation::Up;
    }
  }
  return ImageOrientation::Up;
}

void premultiply(uint8_t* bgra, size_t pixelCount) {
  for (size_t i = 0; i < pixelCount; ++i) {
    uint8_t* p = bgra + i * 4;
    uint32_t a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      // For example 200 at alpha 128: t = 25728, and (25728 + 100) >> 8 = 100.
      uint32_t t = p[c] * a + 128;  // exact rounding of p * a / 255
      p[c] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
    }
  }
}

void unpremultiply(const uint8_t* bgra, uint8_t* out, size_t pixelCount) {
  for (size_t i = 0; i < pixelCount; ++i) {
    const uint8_t* p = bgra + i * 4;
    uint8_t* q = out + i * 4;
    uint32_t a = p[3];
    if (a == 255 || a == 0) {
      std::memcpy(q, p, 4);
      if (a == 0) q[0] = q[1] = q[2] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      // Rounding loses a little: 100 at alpha 128 comes back as 199, not 200. A colour above its
      // alpha would exceed 255, so it is capped.
      uint32_t v = (p[c] * 255u + a / 2) / a;
      q[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    q[3] = static_cast<uint8_t>(a);
  }
}

}  // namespace ui::codecs
